// Re-applying the monitor rules on the live list, against the engine's bare refresh of
// the same rows measured in the same run.
//
// N TCP rows (N = 10,000 and 50,000) come from a fixed table source, with process names,
// host names and countries filled in as the page would. Twenty rules hold text, port,
// address and country conditions; a few hide or colour rows. For each size it measures,
// as medians of the measuring thread's processor time:
//   engine   - ConnectionManager::Refresh of the same rows without a listener
//   reapply  - ReapplyRules with the connections page's re-test of every row, after a
//              hiding rule was switched on or off (rows leave and come back)
//   add      - AddRule of one more rule (the editor's Add), then RemoveRule
//   match    - MatchRules alone over every entry (the rule tests, no row work)
// The longest single step is printed in wall-clock time as "stall". Figures and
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
            r.localAddr = IpAddress::V4(10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)).bytes;
            r.remoteAddr = IpAddress::V4(93, static_cast<uint8_t>(i % 7), static_cast<uint8_t>(i >> 8),
                                         static_cast<uint8_t>(i))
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

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double g_longestWall = 0;

double TimeMedian(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer wall;
        wall.start();
        const double start = ThreadCpuMs();
        body();
        times.push_back(ThreadCpuMs() - start);
        g_longestWall = std::max(g_longestWall, static_cast<double>(wall.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Measure(size_t rows) {
    FixedTables tables(rows);
    ConnectionManager bare(tables);
    bare.Refresh();
    const double engine = TimeMedian(7, [&bare] { bare.Refresh(); });

    ConnectionManager manager(tables);
    CVistrelPage page(nullptr, manager);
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
            Quor::CSingleLock lock(manager.RuleLock());
            hide->Enabled = !hide->Enabled;
        }
        manager.ReapplyRules();
    });
    const double add = TimeMedian(5, [&manager] {
        auto extra = std::make_unique<MonitorRule>("extra", true);
        extra->Hostname.Set("example.org");
        MonitorRule* raw = extra.get();
        manager.AddRule(std::move(extra));
        manager.RemoveRule(raw);
    });
    const double match = TimeMedian(5, [&manager] {
        manager.ForEachEntry([&manager](ConnectionEntry& e) { manager.MatchRules(e); });
    });
    std::printf("rows %zu: engine %.1f ms, reapply %.1f ms, add+remove %.1f ms, match %.1f ms, "
                "shown %d, stall %.1f ms\n",
                rows, engine, reapply, add, match, page.ConnectPage()->Model()->RowCount(),
                g_longestWall);
    std::printf("ratio reapply/engine %zu %.2f\n", rows, reapply / engine);
    std::printf("ratio add/engine %zu %.2f\n", rows, add / engine);
    std::printf("ratio match/engine %zu %.2f\n", rows, match / engine);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    Settings().vistrel.autoRefresh.Assign(0);
    LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");
    for (size_t rows : {size_t{10000}, size_t{50000}}) {
        Measure(rows);
    }
    return 0;
}
