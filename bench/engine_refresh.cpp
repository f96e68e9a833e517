// Cost of one refresh of the connection engine (tables with owning processes merged into
// a ConnectionManager), against `ss` run on the same machine state.
//
// N established loopback connections (both ends, so 2N sockets) are held by forked holder
// processes; the stages grow cumulatively (1,000 -> 10,000 -> 50,000) so that no stage
// sees the TIME_WAIT remains of an earlier one. Per stage it measures, as medians:
//   first    - the first refresh of a new engine: every process's descriptors read, every
//              row a new entry
//   steady   - a refresh of an engine that already holds every connection
//   snapshot - the steady refresh's snapshot alone (tables and owners, no merge)
//   dump     - the bare netlink dumps, without owners
//   ss-tuanp, ss-tan - the ss program, output to /dev/null
// and prints `ratio <what> <connections> <value>` lines at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "core/engine/ConnectionManager.h"
#include "platform/ConnectionTables.h"
#include "platform/linux/ConnectionTablesLinux.h"
#include "platform/linux/SockDiag.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::TableSnapshot;
using platform::linux_impl::ConnectionTablesLinux;

constexpr size_t kPerHolder = 8000;  // connections per holder: 16,000 descriptors

using bench::ElapsedMs;
using bench::MedianFigure;

double RunProgram(const std::vector<const char*>& args) {
    return bench::RunProgram(args).wallMs;
}

struct Figures {
    size_t connections = 0;
    size_t rows = 0;
    double first = 0, steady = 0, snapshot = 0, dump = 0, ssTuanp = 0, ssTan = 0;
};

// Rounds interleave every figure, so that other load on the machine weighs on all alike.
Figures Measure(size_t connections) {
    Figures f;
    f.connections = connections;
    const int rounds = connections >= 50000 ? 5 : 9;
    std::vector<double> first, steady, snapshot, dump, tuanp, tan;

    ConnectionTablesLinux tables;
    ConnectionManager manager(tables);
    manager.Refresh();
    manager.Refresh();
    TableSnapshot snap;
    platform::linux_impl::SockDiag diag;
    for (int round = 0; round < rounds; ++round) {
        {
            ConnectionTablesLinux freshTables;
            ConnectionManager fresh(freshTables);
            const auto start = Clock::now();
            fresh.Refresh();
            first.push_back(ElapsedMs(Clock::now() - start));
        }
        for (int i = 0; i < 3; ++i) {
            auto start = Clock::now();
            manager.Refresh();
            steady.push_back(ElapsedMs(Clock::now() - start));
            start = Clock::now();
            tables.TakeSnapshot(snap);
            snapshot.push_back(ElapsedMs(Clock::now() - start));
            start = Clock::now();
            for (auto& t : snap.tables) {
                t.clear();
            }
            diag.DumpTcp(snap[platform::TableKind::Tcp4], snap[platform::TableKind::Tcp6]);
            diag.DumpUdp(AF_INET, snap[platform::TableKind::Udp4]);
            diag.DumpUdp(AF_INET6, snap[platform::TableKind::Udp6]);
            dump.push_back(ElapsedMs(Clock::now() - start));
        }
        tuanp.push_back(RunProgram({"ss", "-tuanp"}));
        tan.push_back(RunProgram({"ss", "-tan"}));
    }
    f.rows = manager.TcpCount() + manager.UdpCount();
    f.first = MedianFigure(first);
    f.steady = MedianFigure(steady);
    f.snapshot = MedianFigure(snapshot);
    f.dump = MedianFigure(dump);
    f.ssTuanp = MedianFigure(tuanp);
    f.ssTan = MedianFigure(tan);
    return f;
}

}  // namespace

int main() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * kPerHolder + 16) {
        std::fprintf(stderr, "descriptor limit %llu is too small for the holders\n",
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }

    bench::ConnectionHolders holders(kPerHolder);
    std::vector<Figures> results;
    bool failed = false;
    for (size_t target : {size_t{1000}, size_t{10000}, size_t{50000}}) {
        if (!holders.HoldUpTo(target)) {
            failed = true;
            break;
        }
        results.push_back(Measure(target));
        const Figures& f = results.back();
        std::printf(
            "%6zu connections, %6zu entries: first %8.2f ms  steady %7.2f ms  (snapshot %7.2f "
            "ms, dump %7.2f ms)  ss-tuanp %8.2f ms  ss-tan %7.2f ms\n",
            f.connections, f.rows, f.first, f.steady, f.snapshot, f.dump, f.ssTuanp, f.ssTan);
        std::fflush(stdout);
    }

    for (const Figures& f : results) {
        std::printf("ratio steady/ss-tuanp %zu %.3f\n", f.connections, f.steady / f.ssTuanp);
        std::printf("ratio steady/ss-tan %zu %.3f\n", f.connections, f.steady / f.ssTan);
        std::printf("ratio first/ss-tuanp %zu %.3f\n", f.connections, f.first / f.ssTuanp);
        std::printf("ratio first/ss-tan %zu %.3f\n", f.connections, f.first / f.ssTan);
        std::printf("ratio snapshot/dump %zu %.3f\n", f.connections, f.snapshot / f.dump);
    }
    return failed ? 1 : 0;
}
