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

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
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
    std::printf("  refreshes that ended a search over every process: %zu of %d; processes read per refresh %.1f\n",
                searchedAll, kRounds, static_cast<double>(scanned) / kRounds);
    std::printf("ratio refresh-cpu/ss-tuanp-cpu %.3f\n", Median(refresh) / Median(ss));
    return 0;
}
