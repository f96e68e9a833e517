/*
 * Starts one IExecutable on a std::thread and tracks its end through a Completion record shared by
 * the object and the thread routine. The routine sets done under the record's mutex after Run
 * returns; IsRunning reads the flag, and Wait waits on its condition variable before joining. An
 * owned target's thread may be detached because it keeps the target and record alive itself; a
 * borrowed one's is joined.
 */
#include "core/base/CQuorThread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "core/app/CQuorException.h"
#include "core/base/IExecutable.h"

struct CQuorThread::Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

// A thread that is not joinable was never started, was already joined by Wait, or was given up by
// Detach, so there is nothing to stop.
CQuorThread::~CQuorThread() {
    if (!thread_.joinable()) {
        return;
    }
    target_->Stop();
    if (owned_) {
        Detach();
    } else {
        thread_.join();
    }
}

void CQuorThread::Start(IExecutable& target) {
    Launch(&target, nullptr);
}

void CQuorThread::Start(std::shared_ptr<IExecutable> target) {
    IExecutable* raw = target.get();
    Launch(raw, std::move(target));
}

// Members are set only after the thread exists, so a failed start leaves the object unchanged.
void CQuorThread::Launch(IExecutable* target, std::shared_ptr<IExecutable> owned) {
    if (thread_.joinable()) {
        throw CQuorException(static_cast<int32_t>(std::errc::device_or_resource_busy));
    }
    auto completion = std::make_shared<Completion>();
    try {
        // The routine holds its own references: an owned target and the completion
        // record outlive this object when the thread is detached.
        thread_ = std::thread([target, owned, completion] {
            target->Run();
            std::lock_guard<std::mutex> guard(completion->mutex);
            completion->done = true;
            completion->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        throw CQuorException(static_cast<int32_t>(e.code().value()));
    }
    target_ = target;
    owned_ = std::move(owned);
    completion_ = std::move(completion);
}

bool CQuorThread::IsRunning() const {
    if (!completion_) {
        return false;
    }
    std::lock_guard<std::mutex> guard(completion_->mutex);
    return !completion_->done;
}

bool CQuorThread::Wait(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) {
        return true;
    }
    {
        std::unique_lock<std::mutex> lock(completion_->mutex);
        // The predicate covers spurious wake-ups and a done flag set before the wait began.
        if (!completion_->cv.wait_for(lock, timeout, [this] { return completion_->done; })) {
            return false;
        }
    }
    thread_.join();
    return true;
}

void CQuorThread::Detach() {
    if (thread_.joinable()) {
        // A borrowed target may be freed once this returns, so its thread is joined.
        if (owned_) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    target_ = nullptr;
    owned_.reset();
    completion_.reset();
}

std::thread::id CQuorThread::Id() const {
    return thread_.get_id();
}
