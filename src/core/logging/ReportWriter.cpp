/*
 * Saves a table of rows under a path as an HTML page, a text page, CSV or JSON lines, chosen by
 * the path's extension. SaveListReport builds the document as UTF-8 text with LF line ends through
 * one of the Build methods. Encode then turns it into the file's bytes, and platform::ReplaceFile
 * writes them. Each builder makes the text safe for its own format: HTML escapes for the page,
 * TerminalText for the text page, CSV quoting with a guard against formulas, and distinct keys for
 * JSON. Rows shorter than the column list are filled with empty cells, and cells past it are left
 * out.
 */
#include "core/logging/ReportWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "core/app/JsonLine.h"
#include "core/app/Utf8Text.h"
#include "core/logging/LogTime.h"
#include "platform/AtomicFile.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls `emit(codePoint)` for each character of UTF-8 text, U+FFFD for each bad byte.
template <typename Emit>
void ForEachCodePoint(std::string_view text, Emit&& emit) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            emit(char32_t{0xFFFD});
            ++i;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte keeps its payload bits according to the sequence length, and each
        // continuation byte adds six more bits. For example, "é" is C3 A9, which gives 0x03 and
        // then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = length == 1   ? lead
                      : length == 2 ? (lead & 0x1Fu)
                      : length == 3 ? (lead & 0x0Fu)
                                    : (lead & 0x07u);
        for (size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        emit(cp);
        i += length;
    }
}

// Appends the character at text[i] (U+FFFD for a byte that is not UTF-8) and moves i on.
void AppendCharacter(std::string& out, std::string_view text, size_t& i) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
        out += kReplacement;
        ++i;
    } else {
        out.append(text.substr(i, length));
        i += length;
    }
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        AppendCharacter(out, text, i);
    }
    return out;
}

void Append(std::string& out, std::string_view a) {
    out.append(a);
}

// A cell that a spreadsheet would take for a formula gets a leading apostrophe, unless
// it is a plain number (counters, ports).
bool LooksLikeFormula(std::string_view cell) {
    if (cell.empty()) {
        return false;
    }
    const char first = cell.front();
    // A cell starting with "=" or "@" is treated as a formula, and so is one starting with a tab
    // or a CR.
    if (first == '=' || first == '@' || first == '\t' || first == '\r') {
        return true;
    }
    if (first != '+' && first != '-') {
        return false;
    }
    if (cell.size() == 1) {
        return false;
    }
    // A sign followed only by digits and dots is a number: "-12.5" stays as it is, "-A1" counts as
    // a formula, and a lone "+" or "-" does not.
    return !std::all_of(cell.begin() + 1, cell.end(),
                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string CsvField(std::string_view raw) {
    std::string cell = ValidUtf8(raw);
    // The apostrophe goes in before the quoting test, so it ends up inside any quotes.
    if (LooksLikeFormula(cell)) {
        cell.insert(cell.begin(), '\'');
    }
    // The cell is quoted when it holds a comma, quote, CR or LF, or when it starts or ends with a
    // space. Inner quotes are doubled, so say "hi" becomes "say ""hi""".
    const bool quote = cell.find_first_of(",\"\r\n") != std::string::npos ||
                       (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (!quote) {
        return cell;
    }
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                ++i;
                continue;
            case '<':
                out += "&lt;";
                ++i;
                continue;
            case '>':
                out += "&gt;";
                ++i;
                continue;
            case '"':
                out += "&quot;";
                ++i;
                continue;
            case '\'':
                out += "&#39;";
                ++i;
                continue;
            default:
                break;
        }
        // Other characters go through AppendCharacter, so a bad byte becomes U+FFFD in the page.
        AppendCharacter(out, text, i);
    }
    return out;
}

std::string Utf16LeWithCrLf(std::string_view utf8) {
    std::string out;
    out.reserve(2 + utf8.size() * 2 + 16);
    const auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    ForEachCodePoint(utf8, [&](char32_t cp) {
        // Each LF in the text becomes CR LF.
        if (cp == U'\n') {
            unit(u'\r');
            unit(u'\n');
        } else if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is written. For example, U+1F600 gives v = 0xF600,
            // then the units 0xD83D and 0xDE00, each written low byte first.
            const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<uint32_t>(cp));
        }
    });
    return out;
}

ReportWriter::Kind ReportWriter::KindForPath(std::string_view path) {
    const size_t dot = path.rfind('.');
    // A path with no dot gives Text. The extension is lowercased in ASCII, so "REPORT.CSV" gives
    // Csv, and any extension other than htm, csv or json gives Text.
    std::string extension =
        dot == std::string_view::npos ? "txt" : std::string(path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == "htm") {
        return Kind::Html;
    }
    if (extension == "csv") {
        return Kind::Csv;
    }
    if (extension == "json") {
        return Kind::Json;
    }
    return Kind::Text;
}

std::string ReportWriter::BuildHtmlTable(const ReportTable& table) {
    std::string out =
        "    <table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">\n"
        "      <tr class=\"header\">\n";
    const auto cellText = [](std::string_view text) {
        return text.empty() ? std::string("&nbsp;") : HtmlEscape(text);
    };
    for (const ReportTable::Column& column : table.columns) {
        out += "\t\t\t\t<td width=" + std::to_string(column.width) + "><b>" +
               cellText(column.header.substr(0, std::min<size_t>(column.header.size(), 511))) +
               "</b></td>\n";
    }
    out += "      </tr>";
    for (const std::vector<std::string>& row : table.rows) {
        out += "\t\t\t<tr>\n";
        for (size_t i = 0; i < table.columns.size(); ++i) {
            out += "\t\t\t\t<td>";
            // Missing cells of a short row are written empty, and cells past the column count are
            // not written.
            out += cellText(i < row.size() ? std::string_view(row[i]) : std::string_view());
            out += "</td>";
        }
        out += "\t\t\t</tr>\n";
    }
    out += "    </table>";
    std::string spaced;
    spaced.reserve(out.size() + out.size() / 4);
    // Every tab in the finished table, including any tab in cell text, becomes two spaces.
    for (char c : out) {
        if (c == '\t') {
            spaced += "  ";
        } else {
            spaced += c;
        }
    }
    return spaced;
}

std::string ReportWriter::BuildHtml(const ReportTable& table, const std::string& dateText) const {
    // The title is escaped once and then used in both the title element and the heading.
    const std::string safeTitle = HtmlEscape(title);
    std::string out;
    Append(out, "<html>\n");
    Append(out, "  <head>\n");
    out += "    <title>" + safeTitle + "</title>\n";
    Append(out, "    <style type=\"text/css\">\n");
    Append(out, "      BODY { font-size: 12px; color: black; font-family: Tahoma, Verdana; }\n");
    Append(out, "      TABLE { border: black 1px solid; font-size: 12px; }\n");
    Append(
        out,
        "      TR.header { border: deepskyblue 1px solid; background-color: lightsteelblue; }\n");
    Append(out, "      TD { text-indent: 3px; }\n");
    Append(out, "    </style>\n");
    Append(out,
           "    <meta http-equiv=\"content-type\" content=\"text/html; charset=unicode\" />  "
           "</head>\n");
    Append(out, "  <body>\n");
    out += "    <div><b>Report: " + safeTitle + "</b></div>\n";
    // No link: the program knows no web site of its own.
    out += "    <div>Generated on " + HtmlEscape(dateText) +
           " by Vistrel Agent</div>    <hr SIZE=\"2\">\n";
    out += "    " + BuildHtmlTable(table) + "\n";
    Append(out, "  </body>\n");
    Append(out, "</html>\n");
    return out;
}

std::string ReportWriter::BuildText(const ReportTable& table, const std::string& dateText) const {
    // Control characters and broken bytes become "?", so a name cannot break a line or
    // the alignment.
    std::vector<std::string> headers;
    std::vector<size_t> widths;
    for (const ReportTable::Column& column : table.columns) {
        headers.push_back(TerminalText(column.header));
        widths.push_back(Utf8Width(headers.back()));
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(table.rows.size());
    for (const std::vector<std::string>& source : table.rows) {
        std::vector<std::string> row;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            row.push_back(i < source.size() ? TerminalText(source[i]) : std::string());
            // Each width is the widest of its header and its cells, measured by Utf8Width, so the
            // padding below is never negative.
            widths[i] = std::max(widths[i], Utf8Width(row.back()));
        }
        rows.push_back(std::move(row));
    }
    const auto line = [&widths](const std::vector<std::string>& cells) {
        std::string out;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                out += "  ";
            }
            out += cells[i];
            if (i + 1 < cells.size()) {
                // The last cell is not padded, and trailing spaces are trimmed. Example: widths 4
                // and 2 with the cells "ab" and "x" give "ab", two pad spaces, the two-space gap,
                // then "x".
                out.append(widths[i] - Utf8Width(cells[i]), ' ');
            }
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out + "\n";
    };
    std::string out = TerminalText(title) + "\n";
    out += "Generated on " + dateText + "\n\n";
    out += line(headers);
    std::vector<std::string> rules;
    for (size_t width : widths) {
        // Each rule is a row of dashes as wide as its column, and at least one dash wide even for
        // a column with no text.
        rules.emplace_back(std::max<size_t>(width, 1), '-');
    }
    out += line(rules);
    for (const auto& row : rows) {
        out += line(row);
    }
    return out;
}

std::string ReportWriter::BuildCsv(const ReportTable& table) {
    std::string out;
    // The lambda takes the cells and a function that gives each cell's text, so the header row of
    // columns and the data rows of strings can share it.
    const auto line = [&out](const auto& cells, const auto& textOf) {
        bool first = true;
        for (const auto& cell : cells) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += CsvField(textOf(cell));
        }
        out += "\n";
    };
    // The header row comes first, and each later row is padded or cut to the column count. Lines
    // end with LF here; Encode turns them into CR LF.
    line(table.columns, [](const ReportTable::Column& c) -> std::string_view { return c.header; });
    for (const std::vector<std::string>& source : table.rows) {
        std::vector<std::string> row(table.columns.size());
        for (size_t i = 0; i < row.size() && i < source.size(); ++i) {
            row[i] = source[i];
        }
        line(row, [](const std::string& s) -> std::string_view { return s; });
    }
    return out;
}

std::string ReportWriter::BuildJson(const ReportTable& table) {
    // Keys must differ: a repeated or empty header gets a number.
    std::vector<std::string> keys;
    std::set<std::string> used;
    for (const ReportTable::Column& column : table.columns) {
        std::string key = column.header.empty() ? std::string("column") : column.header;
        std::string unique = key;
        // Example: headers "Port", "Port" and "" give the keys "Port", "Port (2)" and "column".
        // The loop also checks each numbered key, so an earlier "Port (2)" header moves the second
        // "Port" on to "Port (3)".
        for (int n = 2; used.count(unique) != 0; ++n) {
            unique = key + " (" + std::to_string(n) + ")";
        }
        used.insert(unique);
        keys.push_back(std::move(unique));
    }
    std::string out;
    for (const std::vector<std::string>& row : table.rows) {
        JsonLine line;
        for (size_t i = 0; i < keys.size(); ++i) {
            line.Add(keys[i], i < row.size() ? std::string_view(row[i]) : std::string_view());
        }
        // Each row becomes one JSON object on its own line, so a table without rows gives an empty
        // document.
        out += line.Text() + "\n";
    }
    return out;
}

std::string ReportWriter::Encode(Kind kind, std::string_view document) {
    switch (kind) {
        case Kind::Html:
        case Kind::Text:
            // HTML and text pages are written as UTF-16 little-endian, led by the FF FE byte order
            // mark, with CR LF line ends.
            return std::string("\xFF\xFE") + Utf16LeWithCrLf(document);
        case Kind::Csv: {
            std::string out;
            out.reserve(document.size() + document.size() / 16);
            for (char c : document) {
                if (c == '\n') {
                    // CSV stays in UTF-8; the only change is a CR added before each LF.
                    out += '\r';
                }
                out += c;
            }
            return out;
        }
        case Kind::Json:
            break;
    }
    // JSON is written as built, with LF line ends.
    return std::string(document);
}

bool ReportWriter::SaveListReport(const ReportTable& table, const std::string& path,
                                  const std::tm& now, std::string& error) const {
    const Kind kind = KindForPath(path);
    // Only the HTML and text pages use the date.
    const std::string date = ReportDateText(now);
    std::string document;
    switch (kind) {
        case Kind::Html:
            document = BuildHtml(table, date);
            break;
        case Kind::Text:
            document = BuildText(table, date);
            break;
        case Kind::Csv:
            document = BuildCsv(table);
            break;
        case Kind::Json:
            document = BuildJson(table);
            break;
    }
    const std::string bytes = Encode(kind, document);

    // Written beside and renamed over: a full disk leaves the old report as it was.
    if (const int failure = platform::ReplaceFile(path, bytes); failure != 0) {
        // error is set only on failure, from the code that ReplaceFile returns.
        error = platform::ErrorText(failure);
        return false;
    }
    return true;
}
