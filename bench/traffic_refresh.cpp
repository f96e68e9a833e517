// Cost of the per-connection counters: the steady refresh of the connection engine with
// the counters asked for in the socket dumps, against the same refresh without them and
// against one `ss -tuanp`, on the same machine state.
//
// N established loopback connections (both ends: 2N sockets) are held by forked holder
// processes; the stages grow from 10,000 to 50,000 sockets. Per stage, as medians of
// interleaved rounds:
//   with     - a steady refresh of an engine that reads the counters (and works out rates)
//   without  - the same refresh of an engine whose tables do not ask for them
//   ss-tuanp - the ss program, output to /dev/null
//   dump     - the TCP socket dump alone, with and without the counters: what the kernel
//              itself spends on them, which the rest of a refresh only dilutes
// and prints `ratio <what> <sockets> <value>` lines at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchProcesses.h"
#include "core/engine/ConnectionManager.h"
#include "platform/linux/ConnectionTablesLinux.h"
#include "platform/linux/SockDiag.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::linux_impl::ConnectionTablesLinux;
using platform::linux_impl::SockDiag;

constexpr size_t kPerHolder = 8000;  // connections per holder: 16,000 descriptors

using bench::ElapsedMs;
using bench::MedianFigure;

struct Figures {
    size_t sockets = 0;
    size_t rows = 0;
    size_t withCounters = 0;  // entries that carry byte counters
    double with = 0, without = 0, ssTuanp = 0;
    double dumpWith = 0, dumpWithout = 0;
};

double TimedRefresh(ConnectionManager& manager) {
    const auto start = Clock::now();
    manager.Refresh();
    return ElapsedMs(Clock::now() - start);
}

double TimedDump(SockDiag& diag, std::vector<platform::SocketRow>& v4,
                 std::vector<platform::SocketRow>& v6) {
    v4.clear();
    v6.clear();
    const auto start = Clock::now();
    if (diag.DumpTcp(v4, v6) != 0) {
        std::fprintf(stderr, "the TCP dump failed\n");
    }
    return ElapsedMs(Clock::now() - start);
}

Figures Measure(size_t connections) {
    Figures f;
    f.sockets = 2 * connections;
    const int rounds = connections >= 25000 ? 7 : 11;
    ConnectionTablesLinux withTables;
    ConnectionTablesLinux withoutTables;
    withoutTables.SetTraffic(false);
    ConnectionManager with(withTables);
    ConnectionManager without(withoutTables);
    for (int i = 0; i < 2; ++i) {
        with.Refresh();
        without.Refresh();
    }
    SockDiag dumpWith;
    SockDiag dumpWithout;
    dumpWithout.SetTraffic(false);
    std::vector<platform::SocketRow> v4, v6;
    std::vector<double> withMs, withoutMs, tuanp, dumpWithMs, dumpWithoutMs;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first, so that neither always finds the caches warm.
        if (round % 2 == 0) {
            withMs.push_back(TimedRefresh(with));
            withoutMs.push_back(TimedRefresh(without));
        } else {
            withoutMs.push_back(TimedRefresh(without));
            withMs.push_back(TimedRefresh(with));
        }
        tuanp.push_back(bench::RunProgram({"ss", "-tuanp"}).wallMs);
        if (round % 2 == 0) {
            dumpWithMs.push_back(TimedDump(dumpWith, v4, v6));
            dumpWithoutMs.push_back(TimedDump(dumpWithout, v4, v6));
        } else {
            dumpWithoutMs.push_back(TimedDump(dumpWithout, v4, v6));
            dumpWithMs.push_back(TimedDump(dumpWith, v4, v6));
        }
    }
    f.rows = with.TcpCount() + with.UdpCount();
    with.ForEachEntry([&f](ConnectionEntry& e) {
        if (e.traffic.Has(platform::kTrafficSent)) {
            ++f.withCounters;
        }
    });
    f.with = MedianFigure(withMs);
    f.without = MedianFigure(withoutMs);
    f.ssTuanp = MedianFigure(tuanp);
    f.dumpWith = MedianFigure(dumpWithMs);
    f.dumpWithout = MedianFigure(dumpWithoutMs);
    return f;
}

}  // namespace

int main() {
    const rlim_t limit = bench::RaiseDescriptorLimit();
    if (limit < 2 * kPerHolder + 16) {
        std::fprintf(stderr, "descriptor limit %llu is too small for the holders\n",
                     static_cast<unsigned long long>(limit));
        return 1;
    }
    bench::ConnectionHolders holders(kPerHolder);
    std::vector<Figures> results;
    for (size_t sockets : {size_t{10000}, size_t{50000}}) {
        if (!holders.HoldUpTo(sockets / 2)) {
            return 1;
        }
        results.push_back(Measure(sockets / 2));
        const Figures& f = results.back();
        std::printf(
            "%6zu sockets, %6zu entries (%6zu with byte counters): steady with counters %7.2f ms"
            "  without %7.2f ms  ss-tuanp %8.2f ms\n",
            f.sockets, f.rows, f.withCounters, f.with, f.without, f.ssTuanp);
        std::printf("%6zu sockets, the TCP dump alone: with counters %7.2f ms  without %7.2f ms\n",
                    f.sockets, f.dumpWith, f.dumpWithout);
        std::fflush(stdout);
    }
    for (const Figures& f : results) {
        std::printf("ratio with/without %zu %.3f\n", f.sockets, f.with / f.without);
        std::printf("ratio with/ss-tuanp %zu %.3f\n", f.sockets, f.with / f.ssTuanp);
        std::printf("ratio without/ss-tuanp %zu %.3f\n", f.sockets, f.without / f.ssTuanp);
        std::printf("ratio dump-with/dump-without %zu %.3f\n", f.sockets,
                    f.dumpWith / f.dumpWithout);
    }
    return 0;
}
