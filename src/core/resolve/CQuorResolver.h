#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "core/engine/IpAddress.h"
#include "core/resolve/CQuorThread.h"
#include "core/resolve/IExecutable.h"

class CQuorHostCache;
class IResolveListener;

// Looks host names up on one worker thread, one address at a time, stores each result
// in the host cache and tells the listeners which address is done.
//
// The queue, the listener set and the cache live in a state object that the worker
// thread shares. A lookup blocked in the system's resolver cannot be interrupted, so
// Shutdown waits a bounded time and then leaves the worker to finish on its own; the
// worker keeps the state alive, and since the listeners were removed first, it calls
// nobody after Shutdown has returned.
class CQuorResolver : public IExecutable {
public:
    static constexpr std::chrono::milliseconds kShutdownWait{5000};
    static constexpr std::chrono::milliseconds kWakeUp{500};

    explicit CQuorResolver(std::shared_ptr<CQuorHostCache> cache);
    // Shuts down if that has not happened.
    ~CQuorResolver() override;

    // The program's resolver, on the program's cache, created on first use.
    static CQuorResolver& Instance();

    // Starts the worker thread; throws CQuorException with the system error code when
    // it cannot be created. A second Start, or a Start after Shutdown, does nothing.
    void Start();
    void AddListener(IResolveListener* listener);
    void RemoveListener(IResolveListener* listener);
    // Queues an address for a lookup; an address already waiting is queued once.
    void Request(const IpAddress& address);
    // Removes every listener, drops the queue and stops the worker, waiting for it at
    // most limit. Returns true when the worker has ended. No listener is called after
    // Shutdown returns, whatever the worker is still doing.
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
    CQuorThread worker_;
    bool started_ = false;
    std::atomic<bool> shutDown_{false};
};
