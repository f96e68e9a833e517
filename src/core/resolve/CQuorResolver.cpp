#include "core/resolve/CQuorResolver.h"

#include <atomic>
#include <cstring>
#include <set>

#include "core/resolve/AutoResetEvent.h"
#include "core/resolve/CCriticalSection.h"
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
    std::atomic<bool> running{false};
    Quor::CCriticalSection listenerLock;
    std::set<IResolveListener*> listeners;
};

void CQuorResolver::State::Run() {
    while (running) {
        IpAddress address;
        bool taken = false;
        {
            Quor::CSingleLock lock(queueLock);
            if (!pending.empty()) {
                address = *pending.begin();
                pending.erase(pending.begin());
                taken = true;
            }
        }
        if (!taken) {
            wakeUp.Wait(kWakeUp);
            continue;
        }
        std::string name;
        cache->ResolveName(address, name);
        if (running) {
            Quor::CSingleLock lock(listenerLock);
            for (IResolveListener* listener : listeners) {
                listener->OnHostResolved(address);
            }
        }
    }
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
    // Set before the thread exists, so that a Shutdown that comes first is not undone.
    state_->running = true;
    try {
        worker_.Start(std::static_pointer_cast<IExecutable>(state_));
    } catch (...) {
        state_->running = false;
        throw;
    }
    started_ = true;
}

void CQuorResolver::AddListener(IResolveListener* listener) {
    Quor::CSingleLock lock(state_->listenerLock);
    state_->listeners.insert(listener);
}

void CQuorResolver::RemoveListener(IResolveListener* listener) {
    Quor::CSingleLock lock(state_->listenerLock);
    state_->listeners.erase(listener);
}

void CQuorResolver::Request(const IpAddress& address) {
    {
        Quor::CSingleLock lock(state_->queueLock);
        state_->pending.insert(address);
    }
    state_->wakeUp.Set();
}

bool CQuorResolver::Shutdown(std::chrono::milliseconds limit) {
    if (shutDown_) {
        return !worker_.IsRunning();
    }
    shutDown_ = true;
    {
        // Listeners go first, under their lock: a worker in the middle of calling them
        // finishes before this returns, and none is called afterwards.
        Quor::CSingleLock listenerLock(state_->listenerLock);
        state_->listeners.clear();
        {
            Quor::CSingleLock queueLock(state_->queueLock);
            state_->pending.clear();
        }
        state_->wakeUp.Set();
    }
    if (!started_) {
        return true;
    }
    state_->Stop();
    state_->wakeUp.Set();
    if (worker_.Wait(limit)) {
        return true;
    }
    // Still blocked in a lookup: the thread owns the state and ends by itself.
    worker_.Detach();
    return false;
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
    Quor::CSingleLock lock(state_->queueLock);
    return state_->pending.size();
}
