#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// What a list shows, as plain texts: the columns and every row's cells in display order
// (the order the user arranged the columns in), the rows in list order.
struct ReportTable {
    struct Column {
        std::string header;
        int width = 0;  // pixels
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
};

// Renders and writes a list as a report file. Every text is outside input as far as the
// report is concerned (host names, process names): each form makes it inert.
class ReportWriter {
public:
    enum class Kind { Html, Text, Csv, Json };

    // The kind a path asks for: the text after the last "." of the whole path (the dot
    // may lie in a folder name; none means "txt"), in ASCII lower case: "htm" gives
    // HTML, "csv" CSV, "json" JSON lines, anything else the plain-text report.
    static Kind KindForPath(std::string_view path);

    std::string title;

    // Writes `table` to `path` in the kind the path asks for, dated `now` (local time).
    // The file is written beside the target and renamed over it, so a failure (a full
    // disk) leaves an old file as it was; a symbolic link is written through to its
    // target. False with `error` set (the system's reason) when the file cannot be written.
    bool SaveListReport(const ReportTable& table, const std::string& path, const std::tm& now,
                        std::string& error) const;

    // The documents as UTF-8 text with LF line ends, before encoding.
    std::string BuildHtml(const ReportTable& table, const std::string& dateText) const;
    static std::string BuildHtmlTable(const ReportTable& table);
    std::string BuildText(const ReportTable& table, const std::string& dateText) const;
    static std::string BuildCsv(const ReportTable& table);
    static std::string BuildJson(const ReportTable& table);

    // The file bytes of a document of each kind: HTML and text as UTF-16LE with the byte
    // order mark FF FE and CR LF line ends; CSV as UTF-8 with CR LF; JSON as UTF-8 with LF.
    static std::string Encode(Kind kind, std::string_view document);
};

// "&", "<", ">", '"' and "'" as character references; bytes that are not UTF-8 as U+FFFD.
std::string HtmlEscape(std::string_view text);
// UTF-8 to UTF-16LE bytes with every LF as CR LF; bytes that are not UTF-8 become U+FFFD.
std::string Utf16LeWithCrLf(std::string_view utf8);
