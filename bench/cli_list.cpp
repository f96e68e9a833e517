// `reri-vistrel-cli list` against `ss -tuanp`, whole processes side by side, at 10,000 and
// 50,000 sockets (loopback connections, both ends held by helper processes). The list
// runs with --no-resolve (the fast path) and as it is (waiting for host names); prints
// median wall times and `ratio` lines.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchProcesses.h"

namespace {

using namespace bench;

constexpr size_t kPerHolder = 8000;  // connections per helper: 16,000 descriptors

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : std::string(RV_BIN_DIR) + "/reri-vistrel-cli";
    if (RaiseDescriptorLimit() < 2 * kPerHolder + 16) {
        std::fprintf(stderr, "descriptor limit too small for the helpers\n");
        return 1;
    }
    ConnectionHolders holders(kPerHolder);
    bool failed = false;
    struct Result {
        size_t sockets;
        double fast, named, ss, fastCpu, ssCpu;
    };
    std::vector<Result> results;
    for (size_t sockets : {size_t{10000}, size_t{50000}}) {
        if (!holders.HoldUpTo(sockets / 2)) {
            failed = true;
            break;
        }
        std::vector<double> fast, named, ss, fastCpu, ssCpu;
        RunProgram({cli.c_str(), "list", "--no-resolve"});  // page cache, name cache
        for (int round = 0; round < 11; ++round) {
            const ProgramCost f = RunProgram({cli.c_str(), "list", "--no-resolve"});
            const ProgramCost s = RunProgram({"ss", "-tuanp"});
            fast.push_back(f.wallMs);
            fastCpu.push_back(f.cpuMs);
            ss.push_back(s.wallMs);
            ssCpu.push_back(s.cpuMs);
            named.push_back(RunProgram({cli.c_str(), "list"}).wallMs);
        }
        results.push_back(
            {sockets, Median(fast), Median(named), Median(ss), Median(fastCpu), Median(ssCpu)});
        const Result& r = results.back();
        std::printf(
            "%6zu sockets: list --no-resolve %8.1f ms (CPU %6.1f ms)  list %8.1f ms  ss -tuanp "
            "%8.1f ms (CPU %6.1f ms)\n",
            r.sockets, r.fast, r.fastCpu, r.named, r.ss, r.ssCpu);
        std::fflush(stdout);
    }
    for (const Result& r : results) {
        std::printf("ratio list-no-resolve/ss-tuanp %zu %.3f\n", r.sockets, r.fast / r.ss);
        std::printf("ratio list/ss-tuanp %zu %.3f\n", r.sockets, r.named / r.ss);
        std::printf("ratio list-no-resolve-cpu/ss-tuanp-cpu %zu %.3f\n", r.sockets,
                    r.fastCpu / r.ssCpu);
    }
    return failed ? 1 : 0;
}
