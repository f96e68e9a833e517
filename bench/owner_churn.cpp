// CPU of a steady refresh while one process churns its sockets (opens a connection and
// closes an old one, so its descriptor count stays) beside processes that hold many idle
// descriptors, against the CPU of `ss -tuanp` on the same machine state.
//
//   10,000 sockets: 5,000 loopback connections held by one process
//   100,000 idle descriptors: 10 processes holding 10,000 each (/dev/null)
//   the churner: 100 connections, one replaced every 5 ms
//
// Per round: the engine's refresh (tables, owners, merge) and one `ss -tuanp`, each
// measured as CPU time (user + system); prints medians and `ratio` lines.
//
// Then a `watch`-like run (one refresh a second) beside one process holding 9,000
// loopback connections (both ends), once while it holds them still and once while it
// opens or closes one every 100 ms (its descriptor count changes at nearly every
// refresh), as refresh CPU per second of wall time, beside one `ss -tuanp`.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "BenchProcesses.h"
#include "core/engine/ConnectionManager.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using namespace bench;
using platform::linux_impl::ConnectionTablesLinux;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double OwnCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr size_t kHeld = 9000;

// A process holding kHeld connections; with churn, it opens one every 100 ms for a
// second, then closes the oldest every 100 ms for a second, and so on.
pid_t StartHolder(bool churn) {
    auto open = std::make_shared<std::deque<std::pair<int, int>>>();
    auto listener = std::make_shared<int>(-1);
    auto at = std::make_shared<sockaddr_in>();
    return ForkHelper(
        [=] {
            *listener = ListenOn(4, *at);
            for (size_t i = 0; i < kHeld; ++i) {
                int c = -1, s = -1;
                if (*listener < 0 || !Connect(*listener, *at, c, s)) {
                    return false;
                }
                open->emplace_back(c, s);
            }
            return true;
        },
        [=] {
            if (!churn) {
                HoldForever();
            }
            for (unsigned step = 0;; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (step % 20 < 10) {
                    int c = -1, s = -1;
                    if (Connect(*listener, *at, c, s)) {
                        open->emplace_back(c, s);
                    }
                } else if (!open->empty()) {
                    ::close(open->front().first);
                    ::close(open->front().second);
                    open->pop_front();
                }
            }
        });
}

struct WatchFigures {
    double cpuPerSecond = 0;  // ms of refresh CPU per second of wall time
    double linksRead = 0;     // descriptor links read per refresh
    double listed = 0;        // descriptor entries listed per refresh
    double ssTuanp = 0;       // CPU ms of one ss -tuanp
};

WatchFigures Watch(bool churn) {
    WatchFigures f;
    const pid_t holder = StartHolder(churn);
    if (holder < 0) {
        std::fprintf(stderr, "could not open %zu connections\n", kHeld);
        return f;
    }
    ConnectionTablesLinux tables;
    ConnectionManager manager(tables);
    manager.Refresh();
    manager.Refresh();
    constexpr int kRounds = 8;
    const auto start = std::chrono::steady_clock::now();
    double cpu = 0;
    size_t links = 0;
    size_t listed = 0;
    for (int round = 1; round <= kRounds; ++round) {
        std::this_thread::sleep_until(start + std::chrono::seconds(round));
        const double before = OwnCpuMs();
        manager.Refresh();
        cpu += OwnCpuMs() - before;
        links += tables.LastOwnerStats().linksRead;
        listed += tables.LastOwnerStats().listed;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpuPerSecond = cpu / wall;
    f.linksRead = static_cast<double>(links) / kRounds;
    f.listed = static_cast<double>(listed) / kRounds;
    f.ssTuanp = RunProgram({"ss", "-tuanp"}).cpuMs;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return f;
}

void WatchBesideOneBusyProcess() {
    const WatchFigures still = Watch(false);
    const WatchFigures churn = Watch(true);
    std::printf("watch beside one process with %zu connections, refresh CPU per second:\n", kHeld);
    std::printf(
        "  no churn %.2f ms/s (%.0f links read, %.0f descriptors listed per refresh), "
        "10/s churn %.2f ms/s (%.0f links read, %.0f descriptors listed per refresh); "
        "one ss -tuanp %.2f ms CPU\n",
        still.cpuPerSecond, still.linksRead, still.listed, churn.cpuPerSecond, churn.linksRead,
        churn.listed, churn.ssTuanp);
    std::printf("ratio watch-churn/watch-still %.3f\n",
                still.cpuPerSecond > 0 ? churn.cpuPerSecond / still.cpuPerSecond : 0);
    std::printf("ratio watch-churn-cpu-per-s/ss-tuanp-cpu %.3f\n",
                churn.ssTuanp > 0 ? churn.cpuPerSecond / churn.ssTuanp : 0);
}

}  // namespace

int main() {
    const rlim_t limit = RaiseDescriptorLimit();
    if (limit < 10016) {
        std::fprintf(stderr, "descriptor limit %llu is too small\n",
                     static_cast<unsigned long long>(limit));
        return 1;
    }
    std::vector<pid_t> children;
    const auto stop = [&children] {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    };
    // 5,000 connections, both ends in one process.
    children.push_back(StartConnectionHolder(5000, 2));
    // 100,000 idle descriptors.
    for (int p = 0; p < 10; ++p) {
        children.push_back(ForkHelper(
            [] {
                const int null = ::open("/dev/null", O_RDONLY);
                for (int i = 0; i < 10000; ++i) {
                    if (::dup(null) < 0) {
                        return false;
                    }
                }
                return true;
            },
            HoldForever));
    }
    // The churner.
    children.push_back(ForkHelper([] { return true; },
                                  [] {
                                      sockaddr_in at{};
                                      const int listener = ListenOn(3, at);
                                      std::deque<std::pair<int, int>> open;
                                      for (int i = 0; i < 100; ++i) {
                                          int c = -1, s = -1;
                                          Connect(listener, at, c, s);
                                          open.emplace_back(c, s);
                                      }
                                      for (;;) {
                                          int c = -1, s = -1;
                                          Connect(listener, at, c, s);
                                          ::close(open.front().first);
                                          ::close(open.front().second);
                                          open.pop_front();
                                          open.emplace_back(c, s);
                                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                      }
                                  }));
    if (std::find(children.begin(), children.end(), -1) != children.end()) {
        std::fprintf(stderr, "could not start the socket holders\n");
        stop();
        return 1;
    }

    ConnectionTablesLinux tables;
    ConnectionManager manager(tables);
    for (int i = 0; i < 3; ++i) {
        manager.Refresh();
    }
    constexpr int kRounds = 15;
    std::vector<double> refresh, ss;
    size_t searchedAll = 0, scanned = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double before = OwnCpuMs();
        manager.Refresh();
        refresh.push_back(OwnCpuMs() - before);
        const auto& stats = tables.LastOwnerStats();
        searchedAll += stats.searchedAll ? 1 : 0;
        scanned += stats.processesScanned;
        ss.push_back(RunProgram({"ss", "-tuanp"}).cpuMs);
    }
    const size_t rows = manager.TcpCount() + manager.UdpCount();
    stop();

    std::printf("owner churn: %zu entries, 100,000 idle descriptors in 10 processes, one churner\n",
                rows);
    std::printf("  steady refresh CPU %.2f ms, ss -tuanp CPU %.2f ms (medians of %d)\n",
                Median(refresh), Median(ss), kRounds);
    std::printf(
        "  refreshes that ended a search over every process: %zu of %d; processes read per refresh "
        "%.1f\n",
        searchedAll, kRounds, static_cast<double>(scanned) / kRounds);
    std::printf("ratio refresh-cpu/ss-tuanp-cpu %.3f\n", Median(refresh) / Median(ss));
    std::fflush(stdout);

    if (limit < 2 * kHeld + 2 * 20 + 64) {
        std::fprintf(stderr, "descriptor limit %llu is too small for %zu connections\n",
                     static_cast<unsigned long long>(limit), kHeld);
        return 1;
    }
    WatchBesideOneBusyProcess();
    return 0;
}
