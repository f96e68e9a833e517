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
};

// The number of fields of a log line.
inline constexpr size_t kLogFieldCount = 10;

// A log field holds outside text (host and process names), which must neither split the
// line nor shift its fields. Escaped: "\" as "\\", ";" as "\x3B", every control
// character (below 0x20, 0x7F) as "\xNN"; bytes that are not UTF-8 become U+FFFD.
std::string EscapeLogField(std::string_view text);

// The ten fields of a record, escaped and in line order (without separators): time,
// event, protocol, local address, local port, remote host, remote port, state, process
// (a blank when empty), country. `remoteHost` is the host name to write, empty for
// the address; `eventText` the event's text.
std::vector<std::string> LogFields(const LogRecord& record, const std::tm& localTime,
                                   std::string_view eventText, std::string_view remoteHost);
// The line of a record: every field followed by ";", then CR LF.
std::string BuildLogLine(const LogRecord& record, const std::tm& localTime,
                         std::string_view eventText, std::string_view remoteHost);
