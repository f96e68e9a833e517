/*
 * Queue pushes entries under lock_ and wakes the thread, which takes them one at a time and sends
 * each with the lock released, counting it as sent or dropped. Drain waits until the queue is
 * empty and no send is in flight; Stop sets the deadline once, wakes the thread and joins it. Both
 * ways of losing entries report through Trouble, which speaks only when the state changes.
 */
#include "core/export/JournalWriter.h"

#include <utility>

#include "core/app/TraceLog.h"

JournalWriter::JournalWriter(Sender sender, size_t maxQueued)
    : sender_(std::move(sender)), maxQueued_(maxQueued), thread_([this] { Run(); }) {}

JournalWriter::~JournalWriter() {
    Stop();
}

bool JournalWriter::Queue(Fields fields) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!stopping_ && queue_.size() < maxQueued_) {
            queue_.push_back(std::move(fields));
            wake_.notify_one();
            return true;
        }
        ++dropped_;
    }
    Trouble(true, "the journal does not keep up; entries past " + std::to_string(maxQueued_) +
                      " waiting are dropped");
    return false;
}

void JournalWriter::Stop() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!stopping_) {
            stopping_ = true;
            // Only the first Stop sets the deadline, so a second call does not extend it.
            stopBy_ = std::chrono::steady_clock::now() + kStopBudget;
        }
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void JournalWriter::Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void JournalWriter::SetTroubleHandler(TroubleHandler handler) {
    std::lock_guard<std::mutex> lock(lock_);
    trouble_ = std::move(handler);
}

uint64_t JournalWriter::SentCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sent_;
}

uint64_t JournalWriter::DroppedCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dropped_;
}

void JournalWriter::Trouble(bool failing, const std::string& why) {
    // The handler is copied under the lock and called without it, so it may call the counts or
    // Queue without deadlocking on lock_.
    TroubleHandler handler;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (failing_ == failing) {
            return;  // told once per change
        }
        failing_ = failing;
        handler = trouble_;
    }
    TraceLog::Instance().Write("JournalWriter", "%s",
                               failing ? why.c_str() : "journal entries go out again");
    if (handler) {
        handler(failing, why);
    }
}

void JournalWriter::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            break;  // stopping, and everything went out
        }
        // The deadline is checked only between sends; an entry already handed to the sender is not
        // cut short.
        if (stopping_ && std::chrono::steady_clock::now() > stopBy_) {
            dropped_ += queue_.size();
            TraceLog::Instance().Write("JournalWriter", "%llu journal entries not sent at exit",
                                       static_cast<unsigned long long>(queue_.size()));
            queue_.clear();
            break;
        }
        Fields fields = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Queue and the counts stay usable while the sender waits; busy_ keeps Drain waiting for
        // this entry though the queue may already be empty.
        lock.unlock();
        const bool sent = sender_(fields);
        lock.lock();
        busy_ = false;
        if (sent) {
            ++sent_;
        } else {
            ++dropped_;
        }
        const bool wasFailing = failing_;
        if (queue_.empty()) {
            idle_.notify_all();
        }
        // Only a change is reported: a send that works after failures clears the failing state,
        // and a refusal while working sets it.
        if (sent == wasFailing) {
            lock.unlock();
            Trouble(!sent, "the journal refuses entries");
            lock.lock();
        }
    }
    idle_.notify_all();
}
