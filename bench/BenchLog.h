#pragma once

#include "core/logging/ConnectionLog.h"

// The application's connection log, as the program keeps one ("Logging" decides whether
// anything reaches it).
inline ConnectionLog& BenchLog() {
    static ConnectionLog log(ConnectionLogWriter::ProgramOptions());
    static const bool started = log.Start();
    (void)started;
    return log;
}
