#pragma once

#include <chrono>
#include <memory>

#include "core/base/CQuorThread.h"
#include "core/logging/ConnectionLogWriter.h"

// The connection log of a program: the writer and the thread it runs on, started and
// stopped together. The application owns one for its whole life (the window and the
// console alike), so that records are written whatever page or view is open, and every
// record queued before Stop reaches its file.
class ConnectionLog {
public:
    explicit ConnectionLog(ConnectionLogWriter::Options options);
    // Stops the thread and writes what is still queued.
    ~ConnectionLog();
    ConnectionLog(const ConnectionLog&) = delete;
    ConnectionLog& operator=(const ConnectionLog&) = delete;

    // Starts the writer thread. False when the system refused a thread: records then stay
    // queued and are written by Stop.
    bool Start();
    // Stops the thread, waiting for it at most `limit`, then writes on the calling thread
    // whatever is still queued. Idempotent.
    void Stop(std::chrono::milliseconds limit = std::chrono::seconds(30));

    ConnectionLogWriter& Writer() { return writer_; }
    bool Running() const { return thread_.IsRunning(); }

private:
    ConnectionLogWriter writer_;
    CQuorThread thread_;
    bool stopped_ = false;
};
