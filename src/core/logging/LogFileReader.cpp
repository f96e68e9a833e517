/*
 * Reads day files of the connection log back for display. LogFileReader fills a 256 KiB buffer
 * from the file, and NextLine cuts that buffer at each LF, so one line may span several refills.
 * ReadBatch hands each line to ParseLogLine, which splits it at ";" and passes each token through
 * DecodeInto before LogRow stores it. DecodeInto undoes the two field escapes the writer makes and
 * turns everything else into displayable text; LogDisplayText runs the same conversion without the
 * unescaping. A LogRow keeps its cells in one string with a 16-bit end offset for each, which caps
 * a row's text at kMaxRowText bytes.
 */
#include "core/logging/LogFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/app/Utf8Text.h"
#include "platform/FilePaths.h"

namespace {

constexpr size_t kChunk = 256 * 1024;
// Each cell's end offset is stored in a uint16_t, so a row's text is never allowed to grow past
// this many bytes.
constexpr size_t kMaxRowText = 65535;  // what a 16-bit cell end can address

// Appends the display form of a text: with `unescape`, a token of a file line whose
// field escapes are undone.
void DecodeInto(std::string& out, std::string_view token, bool unescape) {
    // Plain printable ASCII, by far the most common, is taken as it is.
    if (std::all_of(token.begin(), token.end(),
                    [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
        out.append(token);
        return;
    }
    // Slow path, byte by byte. With unescape, two backslashes become one, and "\x3B" or "\x3b"
    // becomes ";". Any other backslash sequence stays as literal text, because a backslash is
    // copied like other printable ASCII. Control bytes and 0x7F come out as uppercase "\xNN". A
    // valid UTF-8 sequence is copied whole, and each byte that starts no valid sequence becomes
    // one U+FFFD.
    for (size_t i = 0; i < token.size();) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (unescape && byte == '\\' && i + 1 < token.size() && token[i + 1] == '\\') {
            out += '\\';
            i += 2;
        } else if (unescape && byte == '\\' && i + 3 < token.size() && token[i + 1] == 'x' &&
                   token[i + 2] == '3' && (token[i + 3] == 'B' || token[i + 3] == 'b')) {
            out += ';';
            i += 4;
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++i;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const size_t length = Utf8SequenceLength(token, i); length != 0) {
            out.append(token.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
}

}  // namespace

std::string LogDisplayText(std::string_view raw) {
    std::string out;
    DecodeInto(out, raw, false);
    return out;
}

// Column 0 starts at offset 0 and column n starts at the end of column n-1, so a cell is the span
// between two stored ends. A column at or past Count() gives an empty view.
std::string_view LogRow::Cell(size_t column) const {
    if (column >= count_) {
        return {};
    }
    const size_t begin = column == 0 ? 0 : ends_[column - 1];
    return std::string_view(text_).substr(begin, ends_[column] - begin);
}

void LogRow::Add(std::string_view text) {
    // Cells past the tenth are ignored, because ends_ has only ten slots.
    if (count_ >= 10) {
        return;
    }
    // text_ never exceeds kMaxRowText, so room cannot wrap. The text is cut to fit, and a row that
    // is already full takes any further cells as empty ones.
    const size_t room = kMaxRowText - text_.size();
    text_.append(text.substr(0, room));
    ends_[count_++] = static_cast<uint16_t>(text_.size());
}

void LogRow::AddToken(std::string_view token) {
    if (count_ >= 10) {
        return;
    }
    DecodeInto(text_, token, true);
    // The decoded token is appended first and the row is cut back afterwards, because escapes
    // change the token's length; the cut keeps the end offset within 16 bits.
    if (text_.size() > kMaxRowText) {
        text_.resize(kMaxRowText);
    }
    ends_[count_++] = static_cast<uint16_t>(text_.size());
}

bool ParseLogLine(std::string_view line, LogRow& row) {
    // The row is reset, so a row that ReadBatch reuses after moving from it starts empty.
    // Reserving the line's length fits the usual case, where the display text is about as long as
    // the line.
    row = LogRow();
    row.Reserve(line.size());
    size_t start = 0;
    // The test uses <= so that the token after the last ";" is read. Example: "a;;b;" gives the
    // cells "a" and "b". The empty token between the two semicolons is skipped, and the final ";"
    // leaves start at the line's end, where the empty token is skipped before start passes the
    // end.
    while (start <= line.size() && row.Count() < 10) {
        size_t end = line.find(';', start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > start) {
            row.AddToken(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return row.Count() > 0;
}

bool LogFileReader::Open(const std::string& path) {
    // All state is reset before the open is checked, so after a failed Open the reader has no file
    // and NextLine reports that nothing is left.
    file_.reset(platform::OpenFile(path, "rb"));
    buffer_.assign(kChunk, '\0');
    pos_ = end_ = 0;
    eof_ = false;
    bytesRead_ = 0;
    fileSize_ = 0;
    if (!file_) {
        return false;
    }
    // The size is used only for progress. If seeking or ftell fails it stays 0, and the file is
    // rewound before reading in either case.
    if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file_.get());
        fileSize_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    std::rewind(file_.get());
    return true;
}

bool LogFileReader::NextLine(std::string& line) {
    line.clear();
    bool any = false;
    bool cut = false;
    for (;;) {
        // A refill reads a whole chunk. A short read marks the end, so no later read is tried, and
        // a zero read ends the line with whatever was gathered.
        if (pos_ == end_) {
            if (eof_ || !file_) {
                break;
            }
            end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
            pos_ = 0;
            bytesRead_ += end_;
            if (end_ < buffer_.size()) {
                eof_ = true;
            }
            if (end_ == 0) {
                break;
            }
        }
        any = true;
        const char* begin = buffer_.data() + pos_;
        // memchr finds the LF without stopping at NUL bytes. Once the line holds kMaxLine bytes,
        // cut is set, and later bytes up to the LF are passed over instead of appended.
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
        const size_t take = lf ? static_cast<size_t>(lf - begin) : end_ - pos_;
        if (!cut) {
            const size_t room = kMaxLine - line.size();
            line.append(begin, std::min(take, room));
            cut = take > room;
        }
        pos_ += take;
        if (lf) {
            ++pos_;
            // Lines end with CR LF in the file, so a CR left just before the LF is dropped.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // Returns true for a last line that has no LF, and false only when no byte was read in this
    // call. An empty line between two LFs still returns true, with an empty string.
    return any;
}

bool LogFileReader::ReadBatch(size_t maxRows, std::vector<LogRow>& out) {
    std::string line;
    LogRow row;
    size_t added = 0;
    // Lines with no token, such as empty ones, are skipped and do not count toward maxRows.
    // Reaching maxRows returns true even if the file ends exactly there; the next call then
    // appends nothing and returns false.
    while (added < maxRows) {
        if (!NextLine(line)) {
            return false;
        }
        if (ParseLogLine(line, row)) {
            out.push_back(std::move(row));
            ++added;
        }
    }
    return true;
}
