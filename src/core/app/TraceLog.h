#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

// Start-up and diagnostic trace written to a text file. Each line is the location padded
// to 36 characters, a blank, the formatted message and a line feed. The file is written in
// text mode, as the system's other text files are: on Windows every line feed is CR LF on
// disk (platform::TextLineEnd()). The file is opened and closed around every line so it
// is complete even when the program ends abnormally. Failures are silent: a line that
// cannot be written is lost. The path is UTF-8.
class TraceLog {
public:
    TraceLog() = default;
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The program-wide trace.
    static TraceLog& Instance();

    // Records path and switch; when on (non-zero with a non-empty path) empties the file.
    void Start(const std::string& path, int enabled);

    // Appends one line when the trace is on. Location and format are UTF-8.
    [[gnu::format(printf, 3, 4)]] void Write(const char* location, const char* format, ...);
    void WriteV(const char* location, const char* format, va_list args);

    bool Enabled() const;
    std::string Path() const;

private:
    mutable std::mutex mutex;
    int enabled = 0;
    std::string path;
};

// TraceLog::Instance().Write(location, format, ...).
[[gnu::format(printf, 2, 3)]] void Trace(const char* location, const char* format, ...);
