#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "core/base/CQuorThread.h"
#include "core/base/IExecutable.h"
#include "core/engine/IpAddress.h"

class CQuorHostCache;
class IResolveListener;

// Looks host names up on a small pool of worker threads, stores each result in the host
// cache and tells the listeners which address is done. Several lookups run at once, so
// one slow or unanswered lookup does not hold back the others; an address is looked up by
// one worker at a time, and a request for an address already under way waits for that
// lookup's notification instead of starting another.
//
// The queue, the listener set and the cache live in a state object that the worker
// threads share. A lookup blocked in the system's resolver cannot be interrupted, so
// Shutdown waits a bounded time and then leaves the workers to finish on their own; they
// keep the state alive, and since the listeners were removed first, they call nobody
// after Shutdown has returned.
class CQuorResolver : public IExecutable {
public:
    static constexpr std::chrono::milliseconds kShutdownWait{5000};
    static constexpr std::chrono::milliseconds kWakeUp{500};
    // Lookups that may run at the same time.
    static constexpr size_t kWorkers = 4;

    explicit CQuorResolver(std::shared_ptr<CQuorHostCache> cache);
    // Shuts down if that has not happened.
    ~CQuorResolver() override;

    // The program's resolver, on the program's cache, created on first use.
    static CQuorResolver& Instance();

    // Starts the worker threads; throws CQuorException with the system error code when
    // not even one can be created. A second Start, or a Start after Shutdown, does
    // nothing.
    void Start();
    void AddListener(IResolveListener* listener);
    void RemoveListener(IResolveListener* listener);
    // Queues an address for a lookup; an address already waiting is queued once.
    void Request(const IpAddress& address);
    // Removes every listener, drops the queue and stops the workers, waiting for them at
    // most limit in all. Returns true when every worker has ended. No listener is called
    // after Shutdown returns, whatever a worker is still doing.
    bool Shutdown(std::chrono::milliseconds limit = kShutdownWait);

    // The worker loop (runs on the calling thread until Stop; nothing after Shutdown)
    // and its stop request.
    void Run() override;
    void Stop() override;

    // Addresses waiting for a lookup.
    size_t PendingCount() const;

private:
    struct State;

    std::shared_ptr<State> state_;
    std::array<CQuorThread, kWorkers> workers_;
    size_t startedWorkers_ = 0;
    bool started_ = false;
    std::atomic<bool> shutDown_{false};
};
