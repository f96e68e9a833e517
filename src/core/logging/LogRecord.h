#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ConnectionEntry.h"

// One connection event waiting for, or past, the log file: a copy of the entry as it
// was at the event, what happened and when.
struct LogRecord {
    enum Event : int32_t { kAdded = 0, kChanged = 1, kClosed = 2 };

    ConnectionEntry entry;
    int32_t event = kAdded;
    int64_t time = 0;  // seconds since 1970-01-01 UTC, taken when the event was queued

    LogRecord() = default;
    LogRecord(const ConnectionEntry& e, int32_t ev, int64_t t) : entry(e), event(ev), time(t) {}
    LogRecord(const LogRecord&) = default;
    LogRecord& operator=(const LogRecord&) = default;
    // Moving an entry moves its texts and copies the rest, which cannot throw; said here
    // so that a growing queue moves its records instead of copying them.
    LogRecord(LogRecord&& other) noexcept = default;
    LogRecord& operator=(LogRecord&& other) noexcept = default;
};

// Records in queue order.
using LogBatch = std::vector<LogRecord>;

// The number of fields of a log line.
inline constexpr size_t kLogFieldCount = 10;

// A log field holds outside text (host and process names), which must neither split the
// line nor shift its fields. Escaped: "\" as "\\", ";" as "\x3B", every control
// character (below 0x20, 0x7F) as "\xNN"; bytes that are not UTF-8 become U+FFFD.
std::string EscapeLogField(std::string_view text);
// The same for a text that is already shown safely (host, process, unit and country names
// are kept with their controls written "\xNN" and "\" doubled, see SafeHostName): only
// ";" and any control byte left are escaped, so nothing is escaped twice.
std::string EscapeShownLogField(std::string_view text);

// The line of a record: ten fields, each followed by ";", then CR LF. The fields: time
// (%H:%M:%S of `localTime`), `eventText`, protocol, local address, local port, remote
// host (`remoteHost`, or the remote address when that is empty), remote port, state,
// process, country. The entry's names and `remoteHost` are shown texts (EscapeShownLogField),
// `eventText` is escaped whole; an empty field other than the country
// is written as a blank (the process of an entry without one, say).
std::string BuildLogLine(const LogRecord& record, const std::tm& localTime,
                         std::string_view eventText, std::string_view remoteHost);
// The same, appended to `line`.
void AppendLogLine(std::string& line, const LogRecord& record, const std::tm& localTime,
                   std::string_view eventText, std::string_view remoteHost);
