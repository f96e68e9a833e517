/*
 * Drives CQuorResolver and CQuorHostCache against a scripted reverse lookup. The cache wraps a
 * lookup function and keeps one name per whole address, storing the address text when a lookup
 * fails. The resolver queues requests and runs them on at most kWorkers threads at once; these
 * fill the cache and notify listeners. FakeLookup counts calls and can hold lookups at a gate, so
 * tests can see how many run at once and stop the resolver while workers are stuck. Direct reads
 * and inserts on the cache take a Quor::SingleLock on it, as Cached does.
 */
#include <gtest/gtest.h>

#include "TestAddress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CQuorResolver.h"
#include "core/resolve/IResolveListener.h"

using namespace std::chrono_literals;

namespace {

// A reverse lookup under the test's control: fixed answers, a count per address and an
// optional gate that holds every lookup until it opens.
struct FakeLookup {
    // One mutex guards every field below. cv is signalled on each change so that waiting lookups
    // and WaitUntil both re-check their conditions.
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::string, std::string> answers;  // keyed by address text
    std::map<std::string, int> calls;
    // While true, every lookup waits; Open sets it back to false.
    bool gateClosed = false;
    std::set<std::string> held;  // addresses whose lookups wait until released
    int blocked = 0;             // lookups waiting at the gate
    // The highest number of lookups ever waiting at once, which the pool-size test reads.
    int mostBlocked = 0;
    int finished = 0;  // lookups that returned

    CQuorHostCache::LookupFunction Function(const std::shared_ptr<FakeLookup>& self) {
        // The lambda holds its own shared_ptr, so the fake stays alive while a worker that
        // outlived its resolver is still inside Lookup.
        return [self](const IpAddress& a) { return self->Lookup(a); };
    }

    std::optional<std::string> Lookup(const IpAddress& a) {
        std::unique_lock<std::mutex> lock(mutex);
        const std::string key = Key(a);
        // Counted before the wait, so a held lookup already shows in calls and blocked.
        ++calls[key];
        ++blocked;
        mostBlocked = std::max(mostBlocked, blocked);
        // Wakes WaitUntil callers that watch blocked.
        cv.notify_all();
        // The wait releases the mutex, so Open, Release and the counter readers can run while
        // lookups are held.
        cv.wait(lock, [&] { return !gateClosed && !held.contains(key); });
        --blocked;
        ++finished;
        cv.notify_all();
        const auto it = answers.find(key);
        // An address with no scripted answer yields no value, which acts as a failed lookup.
        if (it == answers.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    static std::string Key(const IpAddress& a) {
        std::string k = a.IsV6() ? "6:" : "4:";
        for (size_t i = 0; i < (a.IsV6() ? 16u : 4u); ++i) {
            k += std::to_string(a.bytes[i]) + ".";
        }
        return k;
    }

    int Calls(const IpAddress& a) {
        std::lock_guard<std::mutex> guard(mutex);
        // operator[] inserts a zero count for an address never looked up, done under the lock.
        return calls[Key(a)];
    }
    int TotalCalls() {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& [k, v] : calls) {
            n += v;
        }
        return n;
    }
    void Close() {
        std::lock_guard<std::mutex> guard(mutex);
        gateClosed = true;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            gateClosed = false;
            // Open also clears held addresses, so a single call frees every waiting lookup.
            held.clear();
        }
        cv.notify_all();
    }
    void Hold(const IpAddress& a) {
        std::lock_guard<std::mutex> guard(mutex);
        held.insert(Key(a));
    }
    void Release(const IpAddress& a) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            held.erase(Key(a));
        }
        cv.notify_all();
    }
    // done runs with the mutex held, so it may read the fields directly. The result is false if
    // limit passes first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, done);
    }
};

struct RecordingListener : IResolveListener {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<IpAddress> seen;

    void OnHostResolved(const IpAddress& a) override {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(a);
        cv.notify_all();
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> lock(mutex);
        // The result is false on timeout, and callers assert it.
        return cv.wait_for(lock, limit, [&] { return seen.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex);
        return seen.size();
    }
    bool Saw(const IpAddress& a) {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(seen.begin(), seen.end(), a) != seen.end();
    }
};

class ResolverTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLookup> fake = std::make_shared<FakeLookup>();
    // fake is declared first because this initialiser uses it, and members are initialised in
    // declaration order.
    std::shared_ptr<CQuorHostCache> cache = std::make_shared<CQuorHostCache>(fake->Function(fake));

    std::string Cached(const IpAddress& a) {
        // Cache reads go through its lock, which a worker must not hold while its lookup runs.
        Quor::SingleLock lock(*cache);
        return cache->Lookup(a);
    }
};

TEST_F(ResolverTest, DuplicateRequestsGiveOneLookupAndOneNotification) {
    const IpAddress a = IpAddress::V4(192, 0, 2, 7);
    fake->answers[FakeLookup::Key(a)] = "host.example";
    RecordingListener listener;
    CQuorResolver resolver(cache);
    resolver.AddListener(&listener);
    resolver.Request(a);
    // Both requests come before Start, so the second finds the first still pending and
    // PendingCount stays 1.
    resolver.Request(a);
    EXPECT_EQ(resolver.PendingCount(), 1u);
    resolver.Start();
    ASSERT_TRUE(listener.WaitFor(1));
    // Returns true because the single worker finished well within the default time.
    EXPECT_TRUE(resolver.Shutdown());
    EXPECT_EQ(fake->Calls(a), 1);
    EXPECT_EQ(listener.Count(), 1u);
    EXPECT_EQ(Cached(a), "host.example");
}

TEST_F(ResolverTest, CachedAddressIsNotLookedUpAgainButStillNotified) {
    const IpAddress a = IpAddress::V4(192, 0, 2, 8);
    {
        Quor::SingleLock lock(*cache);
        cache->Insert(a, "known.example");
    }
    RecordingListener listener;
    CQuorResolver resolver(cache);
    resolver.AddListener(&listener);
    resolver.Start();
    resolver.Request(a);
    ASSERT_TRUE(listener.WaitFor(1));
    resolver.Shutdown();
    // The stored name answered the request with no lookup, yet the listener was still notified.
    EXPECT_EQ(fake->TotalCalls(), 0);
    EXPECT_EQ(listener.Count(), 1u);
}

TEST_F(ResolverTest, FailedLookupStoresTheAddressTextOnce) {
    struct Case {
        IpAddress address;
        const char* text;
    };
    const Case cases[] = {
        {IpAddress::V4(203, 0, 113, 9), "203.0.113.9"},
        {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
    };
    // The IPv6 case expects the compressed text form.
    for (const Case& c : cases) {
        std::string name;
        // ResolveName is called on the cache with no resolver. A failed lookup returns false and
        // leaves the address text in name.
        EXPECT_FALSE(cache->ResolveName(c.address, name));
        EXPECT_EQ(name, c.text);
        // The second call finds the stored text and returns true without calling the lookup, so
        // the count stays 1.
        EXPECT_TRUE(cache->ResolveName(c.address, name)) << "second time from the cache";
        EXPECT_EQ(name, c.text);
        EXPECT_EQ(fake->Calls(c.address), 1);
    }
}

TEST_F(ResolverTest, EmptyAnswerCountsAsFailure) {
    const IpAddress a = IpAddress::V4(198, 51, 100, 1);
    // An empty name is treated like no answer at all.
    fake->answers[FakeLookup::Key(a)] = "";
    std::string name;
    EXPECT_FALSE(cache->ResolveName(a, name));
    EXPECT_EQ(name, "198.51.100.1");
}

TEST_F(ResolverTest, WholeAddressesAreKeys) {
    const IpAddress v4 = IpAddress::V4(32, 1, 13, 184);
    const IpAddress v6a = V6({32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const IpAddress v6b = V6({32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    fake->answers[FakeLookup::Key(v4)] = "four";
    fake->answers[FakeLookup::Key(v6a)] = "six-a";
    fake->answers[FakeLookup::Key(v6b)] = "six-b";
    RecordingListener listener;
    CQuorResolver resolver(cache);
    resolver.AddListener(&listener);
    resolver.Request(v4);
    resolver.Request(v6a);
    resolver.Request(v6b);
    resolver.Start();
    ASSERT_TRUE(listener.WaitFor(3));
    resolver.Shutdown();
    EXPECT_EQ(Cached(v4), "four");
    EXPECT_EQ(Cached(v6a), "six-a");
    EXPECT_EQ(Cached(v6b), "six-b");
    EXPECT_EQ(fake->TotalCalls(), 3);
}

TEST_F(ResolverTest, SlowLookupDoesNotBlockCacheReaders) {
    const IpAddress slow = IpAddress::V4(192, 0, 2, 50);
    const IpAddress known = IpAddress::V4(192, 0, 2, 51);
    {
        Quor::SingleLock lock(*cache);
        cache->Insert(known, "known.example");
    }
    // The gate is closed before Start, so the first lookup blocks.
    fake->Close();
    CQuorResolver resolver(cache);
    resolver.Start();
    resolver.Request(slow);
    // Waits until the worker is inside the lookup before reading the cache.
    ASSERT_TRUE(fake->WaitUntil([&] { return fake->blocked == 1; }));
    EXPECT_EQ(Cached(known), "known.example");  // would deadlock if the lookup held the lock
    // An address whose lookup is in progress has nothing stored yet, so Cached gives an empty
    // string.
    EXPECT_EQ(Cached(slow), "");
    // Opening lets the blocked lookup return, so Shutdown can finish in time.
    fake->Open();
    EXPECT_TRUE(resolver.Shutdown());
}

TEST_F(ResolverTest, ShutdownDuringABlockedLookupReturnsInTimeAndCallsNobodyAfter) {
    const IpAddress a = IpAddress::V4(192, 0, 2, 60);
    fake->answers[FakeLookup::Key(a)] = "late.example";
    RecordingListener listener;
    fake->Close();
    {
        CQuorResolver resolver(cache);
        resolver.AddListener(&listener);
        resolver.Start();
        resolver.Request(a);
        ASSERT_TRUE(fake->WaitUntil([&] { return fake->blocked == 1; }));
        const auto start = std::chrono::steady_clock::now();
        // With the worker stuck, Shutdown gives up after 200 ms and returns false.
        EXPECT_FALSE(resolver.Shutdown(200ms));
        const auto took = std::chrono::steady_clock::now() - start;
        // The 2 s margin allows for a loaded machine; a Shutdown that joined the stuck worker
        // would never return.
        EXPECT_LT(took, 200ms + 2s) << "Shutdown must not wait for the lookup";
    }
    // The resolver is gone; the worker still holds the lookup and finishes now.
    fake->Open();
    ASSERT_TRUE(fake->WaitUntil([&] { return fake->finished == 1; }));
    // Polls for up to 50 × 10 ms = 500 ms, since the worker writes the cache after its lookup
    // returns.
    for (int i = 0; i < 50 && Cached(a).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(Cached(a), "late.example") << "the late answer still reaches the cache";
    // Gives any late notification 50 ms to show up before counting.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(ResolverTest, NoNotificationAfterShutdownReturnsUnderLoad) {
    RecordingListener listener;
    CQuorResolver resolver(cache);
    resolver.AddListener(&listener);
    resolver.Start();
    for (uint8_t i = 0; i < 200; ++i) {
        resolver.Request(IpAddress::V4(10, 0, 0, i));
    }
    // The result is ignored. The wait only lets some notifications arrive, so Shutdown meets work
    // in progress.
    listener.WaitFor(20);
    EXPECT_TRUE(resolver.Shutdown());
    const size_t atShutdown = listener.Count();
    std::this_thread::sleep_for(100ms);
    // Once Shutdown has returned true, the count must not move for 100 ms.
    EXPECT_EQ(listener.Count(), atShutdown);
    // Shutdown leaves nothing pending.
    EXPECT_EQ(resolver.PendingCount(), 0u);
}

TEST_F(ResolverTest, ShutdownWithoutStartAndTwiceIsHarmless) {
    CQuorResolver resolver(cache);
    // Shutdown before any Start returns true, and so does a second call.
    EXPECT_TRUE(resolver.Shutdown());
    EXPECT_TRUE(resolver.Shutdown());
    CQuorResolver idle(cache);
    idle.Start();
    EXPECT_TRUE(idle.Shutdown());
    idle.Start();  // no worker comes back
    idle.Request(IpAddress::V4(192, 0, 2, 1));
    std::this_thread::sleep_for(50ms);
    // A Start after Shutdown runs no lookups, so the request is never served.
    EXPECT_EQ(fake->TotalCalls(), 0);
}

TEST_F(ResolverTest, RemovedListenerIsNotCalled) {
    const IpAddress a = IpAddress::V4(192, 0, 2, 70);
    RecordingListener kept, removed;
    CQuorResolver resolver(cache);
    resolver.AddListener(&kept);
    resolver.AddListener(&removed);
    // The listener is removed before Start, so it never gets a notification.
    resolver.RemoveListener(&removed);
    resolver.Start();
    resolver.Request(a);
    ASSERT_TRUE(kept.WaitFor(1));
    resolver.Shutdown();
    EXPECT_EQ(removed.Count(), 0u);
}

TEST_F(ResolverTest, CacheKeepsTheRawNameAndShowsItsSafeForm) {
    const IpAddress a = IpAddress::V4(192, 0, 2, 80);
    fake->answers[FakeLookup::Key(a)] = "evil\x1b[31m.example";
    std::string name;
    // ResolveName returns true with the shown form, where the control byte appears as the four
    // characters \x1B.
    EXPECT_TRUE(cache->ResolveName(a, name));
    EXPECT_EQ(name, "evil\\x1B[31m.example");
    Quor::SingleLock lock(*cache);
    EXPECT_EQ(cache->Lookup(a), "evil\\x1B[31m.example");
    // LookupRaw gives the bytes exactly as the lookup returned them.
    EXPECT_EQ(cache->LookupRaw(a), "evil\x1b[31m.example");
}

// A lookup that never answers (a dead DNS server) holds back nothing else: the other
// addresses, a fast one and a cached one, are named and notified while it waits.
TEST_F(ResolverTest, DeadLookupDoesNotHoldBackTheOthers) {
    const IpAddress dead = IpAddress::V4(192, 0, 2, 1);  // first in the queue's order
    const IpAddress fast = IpAddress::V4(192, 0, 2, 2);
    const IpAddress known = IpAddress::V4(192, 0, 2, 3);
    fake->answers[FakeLookup::Key(fast)] = "fast.example";
    {
        Quor::SingleLock lock(*cache);
        cache->Insert(known, "known.example");
    }
    // Held before any request, so the worker that takes this address stays stuck.
    fake->Hold(dead);
    RecordingListener listener;
    CQuorResolver resolver(cache);
    resolver.AddListener(&listener);
    resolver.Request(dead);
    resolver.Request(fast);
    resolver.Request(known);
    resolver.Start();
    // Two notifications arrive while dead is still held, so the other addresses were not queued
    // behind it.
    ASSERT_TRUE(listener.WaitFor(2));
    EXPECT_TRUE(listener.Saw(fast));
    EXPECT_TRUE(listener.Saw(known));
    EXPECT_FALSE(listener.Saw(dead));
    EXPECT_EQ(Cached(fast), "fast.example");
    fake->Release(dead);
    ASSERT_TRUE(listener.WaitFor(3));
    // The held lookup has no answer, so it fails and the address text is stored.
    EXPECT_EQ(Cached(dead), "192.0.2.1");
    EXPECT_TRUE(resolver.Shutdown());
}

// More dead lookups than workers: only the pool's share runs at once, an address under
// way is not looked up a second time, and Shutdown keeps its bound with every worker stuck.
TEST_F(ResolverTest, PoolIsBoundedAndShutdownKeepsItsBoundWithEveryWorkerStuck) {
    std::vector<IpAddress> addresses;
    // Three times the pool size, all held, so every worker gets stuck and the rest stay queued.
    for (uint8_t i = 1; i <= 3 * CQuorResolver::kWorkers; ++i) {
        addresses.push_back(IpAddress::V4(198, 51, 100, i));
        fake->Hold(addresses.back());
    }
    RecordingListener listener;
    {
        CQuorResolver resolver(cache);
        resolver.AddListener(&listener);
        resolver.Start();
        for (const IpAddress& a : addresses) {
            resolver.Request(a);
        }
        ASSERT_TRUE(fake->WaitUntil(
            [&] { return fake->blocked == static_cast<int>(CQuorResolver::kWorkers); }));
        resolver.Request(addresses.front());  // under way already
        std::this_thread::sleep_for(100ms);
        // After 100 ms, no more lookups than workers have ever been waiting at once.
        EXPECT_EQ(fake->mostBlocked, static_cast<int>(CQuorResolver::kWorkers));
        // The repeated request for an address in progress did not start a second lookup.
        EXPECT_EQ(fake->Calls(addresses.front()), 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(resolver.Shutdown(200ms));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms + 2s);
    }
    // The resolver is destroyed by now. Opening the gate lets the stuck lookups return.
    fake->Open();
    ASSERT_TRUE(fake->WaitUntil(
        [&] { return fake->finished == static_cast<int>(CQuorResolver::kWorkers); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.Count(), 0u);
    // Only the kWorkers lookups under way ever ran, and none of them notified the listener.
    EXPECT_EQ(fake->TotalCalls(), static_cast<int>(CQuorResolver::kWorkers))
        << "the queue was dropped at shutdown";
}

}  // namespace
