#pragma once

#include <chrono>
#include <string>

#include "core/export/ConnectionMetrics.h"

class ConnectionLogWriter;
class ConnectionManager;

// The option that lets watch go on without the rules of a damaged rule file.
inline constexpr const char* kIgnoreDamagedRules = "--ignore-damaged-rules";

// Uses the data and log folders given as options, else those a service manager gives
// (STATE_DIRECTORY, LOGS_DIRECTORY), for the whole run. Call before anything asks for a
// folder.
void UseGivenFolders(const std::string& dataOption, const std::string& logOption);

// Reads the window's settings file, `path` or the user's own where it exists, into the
// program's settings (in memory only: the console never writes it). A named file that
// cannot be read leaves the defaults, said on standard error.
void LoadConsoleSettings(const std::string& path);

// Loads the rules of `path` into `manager`. A file that is missing, or that does not
// parse as a whole, gives no rules: false after saying why on standard error (with the
// line), unless `ignoreDamaged` lets a damaged file go on without its rules.
bool LoadWatchRules(const std::string& path, ConnectionManager& manager, bool ignoreDamaged);

// Says on standard error, once each time, when log lines start being lost (a full disk,
// a file that is not a regular file) and when writing works again.
void ReportLogTrouble(ConnectionLogWriter& log);

// The metrics file of watch --metrics and stats --metrics: rewritten whole by atomic
// rename, so a reader (the node exporter's textfile collector) never sees half a file.
// A write that fails is said once on standard error, and again once it works.
class MetricsFile {
public:
    MetricsFile(std::string path, size_t top);

    ConnectionMetrics& Counts() { return counts_; }
    // Writes the counts after a refresh that took `duration`, with the log's counts.
    void Write(std::chrono::steady_clock::duration duration, const ConnectionLogWriter* log);
    // Writes `text` as the file.
    void WriteText(const std::string& text);

private:
    std::string path_;
    ConnectionMetrics counts_;
    bool failing_ = false;
};
