// Cost of the owning-unit and network-owner facts on a refresh of the connection engine
// with its pipeline, against the same engine without them, in one run.
//
// 10,000 established loopback connections (20,000 sockets) are held by forked holders.
// Two engines refresh in turn, each with a ConnectionPipeline that fills in countries:
//   without - no control groups, no AS data, foreign namespaces off
//   with    - control groups, AS data, foreign namespaces read every fifth refresh
// Per engine it measures:
//   steady - a refresh of an engine that already holds every connection (mean over whole
//            cycles of foreign reads)
//   fill   - the first refresh of a new engine: every row a new entry, filled in (median)
// Then 20 helper processes each make a network namespace of their own (needs root), first
// empty, then holding one TCP listener each, and both engines are measured again, the
// "with" one reading foreign namespaces every fifth refresh and on every refresh. It prints `ratio
// <what> <value>` lines at the end.

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcesses.h"
#include "core/engine/ConnectionManager.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CountryDatabase.h"
#include "platform/ControlGroups.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::linux_impl::ConnectionTablesLinux;

constexpr size_t kConnections = 10000;
constexpr size_t kPerHolder = 5000;
constexpr int kRounds = 9;
constexpr int kExtraNamespaces = 20;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

struct Data {
    CountryDatabase countries;
    AsnDatabase asns;
};

// One engine: tables, manager and pipeline, with or without the new facts.
struct Engine {
    Engine(Data& data, bool facts, unsigned foreignEvery) : manager(tables), pipeline(&manager) {
        pipeline.SetCountries(&data.countries);
        if (facts) {
            groups = platform::CreateControlGroups();
            pipeline.SetControlGroups(groups.get());
            pipeline.SetAsns(&data.asns);
            tables.SetForeignNamespaces(true, foreignEvery);
        }
        pipeline.Attach();
    }
    double Refresh() {
        const auto start = Clock::now();
        manager.Refresh();
        return Milliseconds(Clock::now() - start);
    }

    ConnectionTablesLinux tables;
    ConnectionManager manager;
    ConnectionPipeline pipeline;
    std::unique_ptr<platform::IControlGroups> groups;
};

struct Figures {
    double steadyWithout = 0, steadyWith = 0, fillWithout = 0, fillWith = 0;
    size_t entries = 0;
};

// Rounds interleave both engines, so that other load on the machine weighs on both alike.
Figures Measure(Data& data, unsigned foreignEvery, bool withFill) {
    Figures f;
    Engine without(data, false, foreignEvery);
    Engine with(data, true, foreignEvery);
    without.Refresh();
    with.Refresh();
    std::vector<double> steadyWithout, steadyWith, fillWithout, fillWith;
    for (int round = 0; round < kRounds; ++round) {
        if (withFill) {
            fillWithout.push_back(Engine(data, false, foreignEvery).Refresh());
            fillWith.push_back(Engine(data, true, foreignEvery).Refresh());
        }
        // A whole cycle of foreign reads per round, so each median sees them in proportion.
        for (unsigned i = 0; i < foreignEvery; ++i) {
            steadyWithout.push_back(without.Refresh());
            steadyWith.push_back(with.Refresh());
        }
    }
    // Steady refreshes as means, not medians: the foreign reads come once per cycle.
    f.steadyWithout = Mean(steadyWithout);
    f.steadyWith = Mean(steadyWith);
    f.fillWithout = Median(fillWithout);
    f.fillWith = Median(fillWith);
    f.entries = with.manager.TcpCount() + with.manager.UdpCount();
    return f;
}

}  // namespace

int main() {
    bench::RaiseDescriptorLimit();

    Data data;
    const std::string folder = RV_BIN_DIR "/";
    data.countries.LoadCountryCodes(folder + "Countries.dat");
    data.countries.LoadIpv4Ranges(folder + "GeoBase.dat");
    data.countries.LoadIpv6Prefixes(folder + "GeoBase6.dat");
    const auto loadStart = Clock::now();
    if (!data.asns.Load(folder + "AsnBase.dat")) {
        std::fprintf(stderr, "cannot load %sAsnBase.dat\n", folder.c_str());
        return 1;
    }
    std::printf("AS data loaded in %.1f ms (%s)\n", Milliseconds(Clock::now() - loadStart),
                data.asns.FromTableFile() ? "mapped table" : "built from AsnBase.dat");

    bench::ConnectionHolders holders(kPerHolder);
    if (!holders.HoldUpTo(kConnections)) {
        std::fprintf(stderr, "cannot hold %zu connections\n", kConnections);
        return 1;
    }
    const Figures plain = Measure(data, platform::kForeignNamespaceEvery, true);
    std::printf(
        "%zu connections, %zu entries: steady without %.2f ms, with %.2f ms; "
        "fill without %.2f ms, with %.2f ms\n",
        kConnections, plain.entries, plain.steadyWithout, plain.steadyWith, plain.fillWithout,
        plain.fillWith);

    // Namespaces that are empty, then namespaces that each hold one TCP listener (their
    // counters say so, so their TCP table is dumped: a walk of the kernel's whole table).
    struct Step {
        const char* what;
        bool withSocket;
        Figures every5, every1;
        bool done = false;
    };
    Step steps[] = {{"empty", false, {}, {}}, {"one-listener", true, {}, {}}};
    for (Step& step : steps) {
        std::vector<pid_t> spaces;
        for (int i = 0; i < kExtraNamespaces; ++i) {
            const bool withSocket = step.withSocket;
            const pid_t pid = bench::ForkHelper(
                [withSocket] {
                    if (::unshare(CLONE_NEWNET) != 0) {
                        return false;
                    }
                    sockaddr_in any{};
                    any.sin_family = AF_INET;
                    const int fd = withSocket ? ::socket(AF_INET, SOCK_DGRAM, 0) : 0;
                    return !withSocket || (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any),
                                                             sizeof any) == 0);
                },
                bench::HoldForever);
            if (pid < 0) {
                break;
            }
            spaces.push_back(pid);
        }
        step.done = spaces.size() == kExtraNamespaces;
        if (step.done) {
            step.every5 = Measure(data, platform::kForeignNamespaceEvery, false);
            step.every1 = Measure(data, 1, false);
            std::printf(
                "with %d extra %s namespaces: steady without %.2f ms, with %.2f ms "
                "(read every %u refreshes), with %.2f ms (read every refresh)\n",
                kExtraNamespaces, step.what, step.every5.steadyWithout, step.every5.steadyWith,
                platform::kForeignNamespaceEvery, step.every1.steadyWith);
        } else {
            std::printf("no extra namespaces: making them needs root\n");
        }
        for (pid_t pid : spaces) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    std::printf("ratio steady-with/without %zu %.3f\n", kConnections,
                plain.steadyWith / plain.steadyWithout);
    std::printf("ratio fill-with/without %zu %.3f\n", kConnections,
                plain.fillWith / plain.fillWithout);
    for (const Step& step : steps) {
        if (!step.done) {
            continue;
        }
        std::printf("ratio steady-with/without %zu+%d-%s-ns-every%u %.3f\n", kConnections,
                    kExtraNamespaces, step.what, platform::kForeignNamespaceEvery,
                    step.every5.steadyWith / step.every5.steadyWithout);
        std::printf("ratio steady-with/without %zu+%d-%s-ns-every1 %.3f\n", kConnections,
                    kExtraNamespaces, step.what,
                    step.every1.steadyWith / step.every1.steadyWithout);
    }
    return 0;
}
