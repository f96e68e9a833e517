// Re-applying the monitor rules on the live list, against the engine's own refresh at
// the same number of rows measured in the same run.
//
// N TCP rows (N = 10,000 and 50,000) come from a fixed table source, with process names,
// host names and countries filled in as the page would. Twenty rules hold text, port,
// address and country conditions; a few hide or colour rows. For each size it measures,
// as medians of processor time (user and system) of the thread that does the work:
//   refresh  - the engine's refresh of the machine's real tables with N loopback rows
//              (N/2 connections held by helper processes, both ends), every row known:
//              the work of one refresh of the live list at this size (processor time of
//              the whole process: the tables are read on a second thread)
//   merge    - ConnectionManager::Refresh of the fixed rows: the merge alone, no tables
//              read, no owners looked for
//   reapply  - ReapplyRules with the connections page's re-test of every row, after a
//              hiding rule (a fifth of the rows) was switched on or off, so that rows
//              leave and come back (the page keeps the rows a rule hid)
//   reveal   - the same switching off, for rows that were hidden since they were first
//              seen, so that the page has no rows kept for them and builds them anew
//   add      - AddRule of one more rule that matches nothing (the editor's Add), then
//              RemoveRule, halved: one re-apply in which no row leaves or comes back
//   match    - MatchRules alone over every entry (the rule tests, no row work)
// The longest single re-apply is printed in wall-clock time as "stall". Figures and
// `ratio <what> <rows> <value>` lines are printed; nothing is judged.

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "BenchProcesses.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/Translator.h"
#include "core/rules/MonitorRule.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"

namespace {

class FixedTables : public platform::IConnectionTables {
public:
    explicit FixedTables(size_t rows) {
        auto& tcp = snapshot_[platform::TableKind::Tcp4];
        tcp.reserve(rows);
        for (size_t i = 0; i < rows; ++i) {
            platform::SocketRow r;
            r.localAddr =
                IpAddress::V4(10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)).bytes;
            r.remoteAddr = IpAddress::V4(93, static_cast<uint8_t>(i % 7),
                                         static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i))
                               .bytes;
            r.localPort = HostPortToNet(static_cast<uint16_t>(20000 + i % 40000));
            r.remotePort = HostPortToNet(static_cast<uint16_t>(i % 10 == 0 ? 22 : 443));
            r.state = platform::kStateEstablished;
            r.pid = 1000 + static_cast<uint32_t>(i % 50);
            tcp.push_back(r);
        }
    }
    void TakeSnapshot(platform::TableSnapshot& out) override { out = snapshot_; }
    bool OwnerPidsAvailable() const override { return true; }

private:
    platform::TableSnapshot snapshot_;
};

const char* const kCountries[] = {"Germany", "France", "Japan", "Brazil", "Canada"};
const char* const kProcesses[] = {"firefox", "chromium", "ssh", "curl", "thunderbird"};

// What the page would have filled in by now.
void FillNames(ConnectionManager& manager) {
    size_t i = 0;
    manager.ForEachEntry([&i](ConnectionEntry& e) {
        e.processName = kProcesses[i % 5];
        e.countryName = kCountries[i % 5];
        e.hostName = "host" + std::to_string(i) + ".example.net";
        ++i;
    });
}

std::vector<std::unique_ptr<MonitorRule>> TwentyRules() {
    std::vector<std::unique_ptr<MonitorRule>> rules;
    for (int k = 0; k < 20; ++k) {
        auto r = std::make_unique<MonitorRule>("rule " + std::to_string(k), true);
        switch (k % 5) {
            case 0:
                r->Process.Set(k == 0 ? "SSH" : "nothing" + std::to_string(k));
                break;
            case 1:
                r->Hostname.Set(k == 1 ? "HOST1" : "absent" + std::to_string(k));
                break;
            case 2:
                r->RemotePort.Set(HostPortToNet(static_cast<uint16_t>(k == 2 ? 22 : 1000 + k)));
                break;
            case 3:
                r->RemoteAddr.Set(IpAddress::V4(93, 1, 0, static_cast<uint8_t>(k)));
                break;
            default:
                r->Country.Set(k == 4 ? "Japan" : "Nowhere");
                r->LocalPort.Set(HostPortToNet(static_cast<uint16_t>(20000 + k)));
                break;
        }
        if (k == 2) {
            r->Actions = MonitorRule::kSelect;
            r->BackColor.Set(0x00FFFF);
        }
        if (k == 0) {
            r->Actions = MonitorRule::kHide;
        }
        rules.push_back(std::move(r));
    }
    return rules;
}

double CpuMs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ThreadCpuMs() {
    return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}

double g_longestWall = 0;

// Median processor time of `body` on this thread; `setup` gets the timed part to call
// once, so that it can do untimed work around it.
double TimeMedianOf(int runs, const std::function<void(const std::function<void()>&)>& setup,
                    const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        setup([&times, &body] {
            QElapsedTimer wall;
            wall.start();
            const double start = ThreadCpuMs();
            body();
            times.push_back(ThreadCpuMs() - start);
            g_longestWall = std::max(g_longestWall, static_cast<double>(wall.nsecsElapsed()) / 1e6);
        });
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double TimeMedian(int runs, const std::function<void()>& body) {
    return TimeMedianOf(
        runs, [](const std::function<void()>& timed) { timed(); }, body);
}

constexpr size_t kPerHolder = 8000;  // connections per helper: 16,000 descriptors

// Helpers holding loopback connections; grown by stages, killed at the end.
bench::ConnectionHolders g_holders(kPerHolder);

// The engine's steady refresh of the real tables with N/2 connections held: the
// processor time of the whole process, since a refresh reads the tables on a thread of
// its own; measured before any window exists, so nothing else runs meanwhile. 0 when the
// connections cannot be held.
double RealRefresh(size_t rows, size_t& seen) {
    if (!g_holders.HoldUpTo(rows / 2)) {
        return 0;
    }
    std::unique_ptr<platform::IConnectionTables> tables = platform::CreateConnectionTables();
    ConnectionManager manager(*tables);
    manager.Refresh();
    manager.Refresh();
    seen = manager.TcpCount() + manager.UdpCount();
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const double start = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        manager.Refresh();
        times.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Measure(size_t rows, double refresh, size_t seen) {
    FixedTables tables(rows);
    ConnectionManager bare(tables);
    bare.Refresh();
    const double engine = TimeMedian(7, [&bare] { bare.Refresh(); });

    ConnectionManager manager(tables);
    CVistrelPage page(nullptr, manager, BenchLog());
    // The page fills in the background: the measurements start from a full list.
    while (page.ConnectPage()->SnapshotInFlight()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    FillNames(manager);
    MonitorRule* hide = nullptr;
    for (auto& rule : TwentyRules()) {
        if (rule->Has(MonitorRule::kHide)) {
            hide = rule.get();
        }
        manager.AddRule(std::move(rule));
    }
    g_longestWall = 0;
    const double reapply = TimeMedian(7, [&manager, hide] {
        {
            Quor::SingleLock lock(manager.RuleLock());
            hide->Enabled = !hide->Enabled;
        }
        manager.ReapplyRules();
    });
    const double addRemove = TimeMedian(5, [&manager] {
        auto extra = std::make_unique<MonitorRule>("extra", true);
        extra->Hostname.Set("example.org");
        MonitorRule* raw = extra.get();
        manager.AddRule(std::move(extra));
        manager.RemoveRule(raw);
    });
    // Rows hidden since they were first seen have no row kept for them: switching the
    // rule off builds them anew. The hiding rule is switched on (untimed), the kept
    // rows dropped, then the rule switched off.
    const double reveal = TimeMedianOf(
        5,
        [&manager, &page, hide](const std::function<void()>& timed) {
            {
                Quor::SingleLock lock(manager.RuleLock());
                hide->Enabled = true;
            }
            manager.ReapplyRules();
            page.ConnectPage()->Model()->DropAllParked();
            {
                Quor::SingleLock lock(manager.RuleLock());
                hide->Enabled = false;
            }
            timed();
        },
        [&manager] { manager.ReapplyRules(); });
    const double add = addRemove / 2;  // one re-apply
    const double stall = g_longestWall;
    const double match = TimeMedian(5, [&manager] {
        manager.ForEachEntry([&manager](ConnectionEntry& e) { manager.MatchRules(e); });
    });
    std::printf(
        "rows %zu: refresh %.1f ms (%zu rows), merge %.1f ms, reapply %.1f ms, "
        "reveal %.1f ms, add %.1f ms, match %.1f ms, shown %d, stall %.1f ms\n",
        rows, refresh, seen, engine, reapply, reveal, add, match,
        page.ConnectPage()->Model()->RowCount(), stall);
    std::fflush(stdout);
    if (refresh > 0) {
        std::printf("ratio reapply/refresh %zu %.2f\n", rows, reapply / refresh);
        std::printf("ratio reveal/refresh %zu %.2f\n", rows, reveal / refresh);
        std::printf("ratio add/refresh %zu %.2f\n", rows, add / refresh);
    }
    std::printf("ratio reapply/merge %zu %.2f\n", rows, reapply / engine);
    std::printf("ratio reveal/merge %zu %.2f\n", rows, reveal / engine);
    std::printf("ratio add/merge %zu %.2f\n", rows, add / engine);
    std::printf("ratio match/merge %zu %.2f\n", rows, match / engine);
}

}  // namespace

int main(int argc, char** argv) {
    // The helpers hold 16,000 descriptors each; they are forked before any thread starts.
    if (bench::RaiseDescriptorLimit() < 2 * kPerHolder + 16) {
        std::fprintf(stderr, "descriptor limit too small for the helpers\n");
        return 1;
    }
    // The peers first, before any window or thread exists.
    const size_t sizes[] = {10000, 50000};
    double refresh[2] = {};
    size_t seen[2] = {};
    for (int i = 0; i < 2; ++i) {
        refresh[i] = RealRefresh(sizes[i], seen[i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    Settings().vistrel.autoRefresh.Assign(0);
    LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");
    for (int i = 0; i < 2; ++i) {
        Measure(sizes[i], refresh[i], seen[i]);
    }
    return 0;
}
