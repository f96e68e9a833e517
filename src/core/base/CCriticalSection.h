#pragma once

#include <mutex>

namespace Quor {

// A lock object. Lock/Unlock are virtual so that classes built on it (the host cache)
// are locked through the same interface; lock/unlock let std::lock_guard and
// std::condition_variable_any use it directly.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    virtual ~CCriticalSection() = default;

    virtual void Lock() { mutex_.lock(); }
    virtual void Unlock() { mutex_.unlock(); }

    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::mutex mutex_;
};

// Holds a CCriticalSection for one scope.
class SingleLock {
public:
    explicit SingleLock(CCriticalSection& section) : section_(section) { section_.Lock(); }
    SingleLock(const SingleLock&) = delete;
    SingleLock& operator=(const SingleLock&) = delete;
    ~SingleLock() { section_.Unlock(); }

private:
    CCriticalSection& section_;
};

}  // namespace Quor
