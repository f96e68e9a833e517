#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Journal.h"

// Hands journal entries to the journal on a thread of its own, so the refresh never waits
// for the journal and the journal is never hurried: the thread waits while the journal's
// socket is full. Behind it is a queue of at most kMaxQueued entries; an entry that finds
// the queue full, or that the journal refuses, is counted as dropped, never lost silently:
// the trouble handler hears when entries start being lost and when they go out again, as
// for the connection log.
//
// Threads: Queue, the counts and Stop may be called from any thread; the sender and the
// trouble handler run on the writer's thread (the handler also on the caller's thread of
// Queue when the queue is full). Stop, and the destructor, send what is queued first.
class JournalWriter {
public:
    using Fields = std::vector<platform::JournalField>;
    // Sends one entry, waiting while the journal is busy; false when it did not go out.
    using Sender = std::function<bool(const Fields&)>;
    // failing: entries are being lost (why says how); else they go out again.
    using TroubleHandler = std::function<void(bool failing, const std::string& why)>;

    static constexpr size_t kMaxQueued = 20000;

    explicit JournalWriter(Sender sender, size_t maxQueued = kMaxQueued);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues one entry; false (and counted as dropped) when the queue is full.
    bool Queue(Fields fields);
    // Sends what is queued, for at most kStopBudget, then ends the thread: a journal that
    // stopped reading must not keep the program from ending. What is left then, and
    // entries queued later, are dropped (and counted).
    void Stop();
    static constexpr std::chrono::milliseconds kStopBudget{2000};
    // Blocks until everything queued so far has been handed to the sender.
    void Drain();

    void SetTroubleHandler(TroubleHandler handler);

    uint64_t SentCount() const;
    uint64_t DroppedCount() const;

private:
    void Run();
    void Trouble(bool failing, const std::string& why);

    Sender sender_;
    size_t maxQueued_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Fields> queue_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopBy_;
    bool busy_ = false;
    bool failing_ = false;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
    TroubleHandler trouble_;
    std::thread thread_;
};
