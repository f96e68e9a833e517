/*
 * Keeps one program-wide trace switch and path behind a mutex and writes each message as its own
 * line by reopening the file in append mode. Start truncates the file once when the trace is on.
 * Write and the free Trace function both go through WriteV, which formats the message and pads the
 * location before a single fwrite.
 */
#include "core/app/TraceLog.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/FilePaths.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Formats in two passes: a measuring vsnprintf on a copy of args, since a va_list can be read only
// once, then the real one into a buffer with room for the terminator. A null format, a formatting
// error or an empty result gives an empty string.
std::string Format(const char* format, va_list args) {
    if (format == nullptr) {
        return {};
    }
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

TraceLog& TraceLog::Instance() {
    static TraceLog log;
    return log;
}

void TraceLog::Start(const std::string& path_, int enabled_) {
    std::lock_guard lock(mutex);
    path = path_;
    enabled = path.empty() ? 0 : enabled_;
    if (enabled != 0) {
        // Only the last run's trace is kept; a file that cannot be made leaves the trace
        // switched on with every line failing quietly.
        File(platform::OpenFile(path, "w"));
    }
}

void TraceLog::Write(const char* location, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(location, format, args);
    va_end(args);
}

void TraceLog::WriteV(const char* location, const char* format, va_list args) {
    std::lock_guard lock(mutex);
    if (enabled == 0) {
        return;
    }
    File file(platform::OpenFile(path, "a"));
    if (!file) {
        return;
    }
    std::string line(location != nullptr ? location : "");
    // Example: a location of 4 characters gets 32 blanks to reach 36; a longer one is kept whole,
    // not cut.
    if (line.size() < 36) {
        line.resize(36, ' ');
    }
    line += ' ';
    line += Format(format, args);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file.get());
}

bool TraceLog::Enabled() const {
    std::lock_guard lock(mutex);
    return enabled != 0;
}

std::string TraceLog::Path() const {
    std::lock_guard lock(mutex);
    return path;
}

void Trace(const char* location, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceLog::Instance().WriteV(location, format, args);
    va_end(args);
}
