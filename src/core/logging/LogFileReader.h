#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One row of a day file as the log manager shows it: up to ten cell texts kept in one
// string. Compact on purpose: a day file may hold a million lines.
class LogRow {
public:
    size_t Count() const { return count_; }
    std::string_view Cell(size_t column) const;
    // Appends a cell as it stands.
    void Add(std::string_view text);
    // Appends a token of a file line in its display form.
    void AddToken(std::string_view token);
    void Reserve(size_t bytes) { text_.reserve(bytes); }

private:
    std::string text_;
    uint16_t ends_[10] = {};
    uint8_t count_ = 0;
};

// Turns one line of a day file (without its line break) into a row: the line is split at
// ";", empty tokens are skipped and the tokens fill the columns in order; tokens past the
// tenth are dropped. The field escapes "\\" and "\x3B" are undone; control characters
// and bytes that are not UTF-8 become visible ("\xNN", U+FFFD), so a row is always
// displayable text. False (no row) when the line has no token at all.
bool ParseLogLine(std::string_view line, LogRow& row);

// A text as a row shows it: control characters as "\xNN", bytes that are not UTF-8 as
// U+FFFD (what ParseLogLine makes of the same text read back from a file).
std::string LogDisplayText(std::string_view raw);

// Reads a day file line by line in batches, for a reader thread. Lines longer than
// kMaxLine bytes are cut there (the rest of such a line is skipped), so a file without
// line breaks cannot exhaust memory; a NUL byte is a character like any other.
class LogFileReader {
public:
    static constexpr size_t kMaxLine = 16 * 1024;

    // False when the file cannot be opened.
    bool Open(const std::string& path);
    // Appends up to `maxRows` rows; false once the file is exhausted (rows may still
    // have been appended by that call).
    bool ReadBatch(size_t maxRows, std::vector<LogRow>& out);
    // Bytes read so far and the file's size when it was opened, for progress.
    uint64_t BytesRead() const { return bytesRead_; }
    uint64_t FileSize() const { return fileSize_; }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool NextLine(std::string& line);

    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    uint64_t bytesRead_ = 0;
    uint64_t fileSize_ = 0;
};
