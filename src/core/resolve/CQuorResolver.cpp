#include "core/resolve/CQuorResolver.h"

#include <atomic>
#include <cstring>
#include <set>

#include "core/base/AutoResetEvent.h"
#include "core/base/CCriticalSection.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/IResolveListener.h"

namespace {

// Any total order over whole addresses serves the queue: family first, then bytes.
struct AddressOrder {
    bool operator()(const IpAddress& a, const IpAddress& b) const {
        if (a.IsV6() != b.IsV6()) {
            return !a.IsV6();
        }
        return std::memcmp(a.bytes.data(), b.bytes.data(), a.IsV6() ? 16 : 4) < 0;
    }
};

}  // namespace

struct CQuorResolver::State : IExecutable {
    explicit State(std::shared_ptr<CQuorHostCache> c) : cache(std::move(c)) {}

    void Run() override;
    void Stop() override { running = false; }

    std::shared_ptr<CQuorHostCache> cache;
    mutable Quor::CCriticalSection queueLock;
    Quor::AutoResetEvent wakeUp;
    std::set<IpAddress, AddressOrder> pending;
    std::set<IpAddress, AddressOrder> inFlight;  // taken by a worker, not yet answered
    std::atomic<bool> running{false};
    Quor::CCriticalSection listenerLock;
    std::set<IResolveListener*> listeners;
};

void CQuorResolver::State::Run() {
    while (running) {
        IpAddress address;
        bool taken = false;
        {
            Quor::SingleLock lock(queueLock);
            if (!pending.empty()) {
                address = *pending.begin();
                pending.erase(pending.begin());
                inFlight.insert(address);
                taken = true;
            }
        }
        if (!taken) {
            wakeUp.Wait(kWakeUp);
            continue;
        }
        // The event wakes one waiter; with more work queued, pass it on to the next.
        {
            Quor::SingleLock lock(queueLock);
            if (!pending.empty()) {
                wakeUp.Set();
            }
        }
        std::string name;
        cache->ResolveName(address, name);
        if (running) {
            Quor::SingleLock lock(listenerLock);
            for (IResolveListener* listener : listeners) {
                listener->OnHostResolved(address);
            }
        }
        Quor::SingleLock lock(queueLock);
        inFlight.erase(address);
    }
    wakeUp.Set();  // the next worker sees the stop at once, not at its next wake-up
}

CQuorResolver::CQuorResolver(std::shared_ptr<CQuorHostCache> cache)
    : state_(std::make_shared<State>(std::move(cache))) {}

CQuorResolver::~CQuorResolver() {
    Shutdown();
}

CQuorResolver& CQuorResolver::Instance() {
    static CQuorResolver instance(CQuorHostCache::SharedInstance());
    return instance;
}

void CQuorResolver::Start() {
    if (started_ || shutDown_) {
        return;
    }
    // Set before the threads exist, so that a Shutdown that comes first is not undone.
    state_->running = true;
    for (CQuorThread& worker : workers_) {
        try {
            worker.Start(std::static_pointer_cast<IExecutable>(state_));
        } catch (...) {
            // Fewer workers still serve; none at all is the caller's to report.
            if (startedWorkers_ > 0) {
                break;
            }
            state_->running = false;
            throw;
        }
        ++startedWorkers_;
    }
    started_ = true;
}

void CQuorResolver::AddListener(IResolveListener* listener) {
    Quor::SingleLock lock(state_->listenerLock);
    state_->listeners.insert(listener);
}

void CQuorResolver::RemoveListener(IResolveListener* listener) {
    Quor::SingleLock lock(state_->listenerLock);
    state_->listeners.erase(listener);
}

void CQuorResolver::Request(const IpAddress& address) {
    {
        Quor::SingleLock lock(state_->queueLock);
        if (state_->inFlight.contains(address)) {
            return;  // its lookup is under way and will notify
        }
        state_->pending.insert(address);
    }
    state_->wakeUp.Set();
}

bool CQuorResolver::Shutdown(std::chrono::milliseconds limit) {
    if (shutDown_) {
        for (const CQuorThread& worker : workers_) {
            if (worker.IsRunning()) {
                return false;
            }
        }
        return true;
    }
    shutDown_ = true;
    {
        // Listeners go first, under their lock: a worker in the middle of calling them
        // finishes before this returns, and none is called afterwards.
        Quor::SingleLock listenerLock(state_->listenerLock);
        state_->listeners.clear();
        {
            Quor::SingleLock queueLock(state_->queueLock);
            state_->pending.clear();
        }
        state_->wakeUp.Set();
    }
    if (!started_) {
        return true;
    }
    state_->Stop();
    // One wake-up per worker: each that wakes sees the stop and ends.
    for (size_t i = 0; i < startedWorkers_; ++i) {
        state_->wakeUp.Set();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool allEnded = true;
    for (size_t i = 0; i < startedWorkers_; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!workers_[i].Wait(std::max(left, std::chrono::milliseconds{0}))) {
            // Still blocked in a lookup: the thread owns the state and ends by itself.
            workers_[i].Detach();
            allEnded = false;
        }
    }
    return allEnded;
}

void CQuorResolver::Run() {
    if (shutDown_) {
        return;
    }
    state_->running = true;
    state_->Run();
}

void CQuorResolver::Stop() {
    state_->Stop();
}

size_t CQuorResolver::PendingCount() const {
    Quor::SingleLock lock(state_->queueLock);
    return state_->pending.size();
}
