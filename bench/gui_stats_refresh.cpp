// One statistics refresh against one run of `nstat -asz` (which prints every kernel
// counter) on the same machine, and the chart's cost per refresh.
//
//   read          - one reading of the kernel's counter tables
//   core refresh  - the reading with values and rates of every row
//   page refresh  - the statistics tab's refresh: the reading and all four pages, the
//                   TCP page shown with its chart of three lines
//   nstat -asz    - the peer, started as its own process, output to /dev/null
//   chart         - a chart of five lines of five minutes (300 points each) taking one
//                   more point per line; "chart+paint" also paints it
// Wall-clock medians in microseconds; `ratio <what> <value>` lines at the end. Nothing
// is judged.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/Translator.h"
#include "core/stats/StatsCounters.h"
#include "gui/stats/CStatsPage.h"
#include "gui/stats/StatsChart.h"
#include "platform/ProtocolStatistics.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MedianMicros(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One run of the peer; false when it cannot be started or fails.
bool RunNstat() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "nstat";
    char flags[] = "-asz";
    char* argv[] = {name, flags, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "nstat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    Settings().statistics.autoRefresh.Assign(0);
    LoadLanguageFile(RV_BIN_DIR "/Language/English.rc");

    constexpr int kRuns = 300;
    auto source = platform::CreateProtocolStatistics();
    platform::CounterSnapshot snapshot;
    StatsCounters counters;
    double seconds = 0.0;
    const double read = MedianMicros(kRuns, [&] { source->Read(snapshot); });
    const double core = MedianMicros(kRuns, [&] {
        source->Read(snapshot);
        counters.Update(snapshot, seconds += 1.0);
    });

    CStatsPage page;
    page.resize(1000, 700);
    page.show();
    QApplication::processEvents();
    const double pageRefresh = MedianMicros(kRuns, [&] {
        page.Refresh();
        QApplication::processEvents();
    });

    if (!RunNstat()) {
        std::printf("nstat -asz could not be run; no ratio\n");
    }
    const double nstat = MedianMicros(30, [] { RunNstat(); });

    // Five lines of five minutes at one point a second.
    std::vector<std::deque<StatsCounters::RatePoint>> history(5);
    StatsChart chart;
    chart.resize(900, 300);
    chart.show();
    QApplication::processEvents();
    double now = 0.0;
    for (; now < StatsCounters::kHistorySeconds; now += 1.0) {
        for (size_t i = 0; i < history.size(); ++i) {
            history[i].push_back({now, static_cast<double>((i + 1) * 100) + now});
        }
    }
    std::vector<StatsChart::Line> lines;
    for (size_t i = 0; i < history.size(); ++i) {
        lines.push_back({QStringLiteral("line %1").arg(i), &history[i]});
    }
    chart.SetLines(lines, now);
    auto step = [&] {
        for (size_t i = 0; i < history.size(); ++i) {
            history[i].push_back({now, static_cast<double>(i) * 10 + now});
            history[i].pop_front();
        }
        now += 1.0;
        chart.Update(now);
    };
    const double chartUpdate = MedianMicros(kRuns, step);
    const double chartPaint = MedianMicros(100, [&] {
        step();
        chart.viewport()->repaint();
    });
    std::printf("points per line: %d\n", chart.PointCount(0));

    std::printf("read          %9.1f us\n", read);
    std::printf("core refresh  %9.1f us\n", core);
    std::printf("page refresh  %9.1f us\n", pageRefresh);
    std::printf("nstat -asz    %9.1f us\n", nstat);
    std::printf("chart         %9.1f us\n", chartUpdate);
    std::printf("chart+paint   %9.1f us\n", chartPaint);
    std::printf("ratio core-refresh/nstat %.3f\n", core / nstat);
    std::printf("ratio page-refresh/nstat %.3f\n", pageRefresh / nstat);
    std::printf("ratio chart/page-refresh %.3f\n", chartUpdate / pageRefresh);
    return 0;
}
