/*
 * Ties the writer to its thread: Start runs it, and Stop asks it to end, waits at most the limit,
 * then flushes the rest on the caller's thread.
 */
#include "core/logging/ConnectionLog.h"

#include "core/app/CQuorException.h"

ConnectionLog::ConnectionLog(ConnectionLogWriter::Options options) : writer_(std::move(options)) {}

ConnectionLog::~ConnectionLog() {
    Stop();
}

bool ConnectionLog::Start() {
    try {
        thread_.Start(writer_);
        stopped_ = false;
        return true;
    } catch (const CQuorException&) {
        return false;
    }
}

void ConnectionLog::Stop(std::chrono::milliseconds limit) {
    // A failed Start leaves this false, so Stop still flushes.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    writer_.Stop();
    if (thread_.IsRunning()) {
        thread_.Wait(limit);
    }
    // Nothing is lost: what the thread did not take is written here.
    writer_.Flush();
}
