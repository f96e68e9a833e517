#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Quor {

// A wake-up signal that releases one waiter and then resets itself. Signalling an
// event that nobody waits for keeps it set until the next wait.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    // True when the event was set within the timeout.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool set = cv_.wait_for(lock, timeout, [this] { return signalled_; });
        signalled_ = false;
        return set;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace Quor
