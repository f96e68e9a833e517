#pragma once

#include <string>

class ConnectionLogWriter;
class ConnectionManager;

// The option that lets watch go on without the rules of a damaged rule file.
inline constexpr const char* kIgnoreDamagedRules = "--ignore-damaged-rules";

// Loads the rules of `path` into `manager`. A file that is missing, or that does not
// parse as a whole, gives no rules: false after saying why on standard error (with the
// line), unless `ignoreDamaged` lets a damaged file go on without its rules.
bool LoadWatchRules(const std::string& path, ConnectionManager& manager, bool ignoreDamaged);

// Says on standard error, once each time, when log lines start being lost (a full disk,
// a file that is not a regular file) and when writing works again.
void ReportLogTrouble(ConnectionLogWriter& log);
