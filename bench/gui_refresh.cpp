// The GUI thread's work on the live list, against the engine's bare refresh measured on
// the same connections in the same run.
//
// N established loopback connections (2N sockets) are held by forked holder processes
// (at most 20,000 descriptors each). For N = 10,000, 25,000 and 50,000 (20,000 to 100,000
// rows) it measures, as medians:
//   engine        - ConnectionManager::Refresh without a listener (snapshot + merge)
//   snapshot      - the table snapshot alone (taken off the GUI thread by the page)
//   gui first     - the page's merge of the first snapshot: every row added
//   gui steady    - the page's merge when nothing changed
//   gui churn     - the page's merge when 1% of the connections are new, then gone
//   tick          - the highlight tick that ends the highlight of every row
//   filter        - one keystroke in the filter edit (and clearing it)
//   sort          - a header click on the local port column
//   paint         - the repaint after a change
// Times are the measuring thread's processor time (the machine may be shared), those of
// engine and snapshot the whole process's (the tables are dumped on a second thread); the
// longest step is also printed in wall-clock time. The window is shown (offscreen) so
// that the view does its real work. The longest single block of the GUI thread is
// printed as "stall"; the page's start (which performs the first refresh) is one of them. Figures
// and `ratio <what> <rows> <value>` lines are printed; nothing is judged.
//
// Start-up as the user sees it, at the same sizes: the page is made and
// shown (until its first paint: "window appears"), then the event loop runs until the list
// holds every row. A 1 ms timer on the GUI thread marks each turn of the event loop; the
// longest gap between two turns is the longest GUI-thread block of start-up and first
// fill, in wall-clock and in processor time. Beside it: the heap in use and the resident
// memory the window's manager and list add per row, and one `ss -tuanp` and one
// `reri-vistrel-cli list --no-resolve` on the same connections.
//
// The recurring work once the list is full: a few rounds of a steady merge and a highlight
// tick with little to do (the window's per-second blocks), with the window shown and
// minimized, and the one step that catches the list up when it is shown again. At the
// first size, the write() calls of one `watch` refresh (the child's syscw).

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "BenchProcesses.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"

namespace {

constexpr size_t kConnectionsPerHolder = 9900;  // under 20,000 descriptors

struct Holders {
    std::vector<pid_t> pids;
    ~Holders() {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Opens `count` connections to a listener of its own on 127.0.0.<host>, in the child.
bool OpenConnections(size_t count, int host) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(host));
    socklen_t length = sizeof(to);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&to), &length) != 0) {
        return false;
    }
    const linger reset{1, 0};  // no TIME_WAIT rows left when the holder is killed
    for (size_t i = 0; i < count; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) {
            return false;
        }
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        if (::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 ||
            ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) < 0) {
            return false;
        }
    }
    return true;
}

// Forks holders until `connections` are open; false when one could not open its share.
bool StartHolders(Holders& holders, size_t connections, int firstHost) {
    size_t opened = 0;
    int host = firstHost;
    while (opened < connections) {
        const size_t share = std::min(kConnectionsPerHolder, connections - opened);
        int ready[2];
        if (::pipe(ready) != 0) {
            return false;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A holder never outlives the benchmark, even one that dies early.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() == 1) {
                ::_exit(1);
            }
            ::close(ready[0]);
            RaiseDescriptorLimit();
            const char ok = OpenConnections(share, host) ? 1 : 0;
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &ok, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char ok = 0;
        const bool started = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        if (pid > 0) {
            holders.pids.push_back(pid);
        }
        if (!started) {
            return false;
        }
        opened += share;
        ++host;
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The longest wall-clock time any timed step took (other programs share the
// processors, so this includes waiting for one).
double g_longestWall = 0;

// The calling thread's processor time for `body`: what the work costs, not how long
// it waited for a processor on a shared machine.
double Time(const std::function<void()>& body) {
    QElapsedTimer wall;
    wall.start();
    const double start = ThreadCpuMs();
    body();
    const double cpu = ThreadCpuMs() - start;
    g_longestWall = std::max(g_longestWall, static_cast<double>(wall.nsecsElapsed()) / 1e6);
    return cpu;
}

double TimeMedian(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(Time(body));
    }
    return Median(times);
}

// The whole process's processor time for `body`, for work that runs on more than one
// thread (a snapshot dumps the tables on a second one); the median of `runs`.
double ProcessTimeMedian(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        timespec t0{}, t1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        body();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        times.push_back(static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 +
                        static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6);
    }
    return Median(times);
}

// The repaint (and whatever else is queued) after a change.
double Paint(QWidget& window) {
    window.update();
    return Time([] { QApplication::processEvents(); });
}

struct Churn {
    int listener = -1;
    std::vector<int> sockets;
    void Open(size_t count) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(to);
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(listener, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ::listen(listener, 4096);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&to), &length);
        const linger reset{1, 0};
        for (size_t i = 0; i < count; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            if (::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
                sockets.push_back(client);
                const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (server >= 0) {
                    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
                    sockets.push_back(server);
                }
            } else {
                ::close(client);
            }
        }
    }
    void Close() {
        for (int fd : sockets) {
            ::close(fd);
        }
        sockets.clear();
        ::close(listener);
        listener = -1;
    }
};

// Bytes of heap in use, and resident bytes, of this process.
double HeapInUse() {
    return static_cast<double>(::mallinfo2().uordblks);
}

double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The write() calls of a `watch` child until its first refresh is out: its syscw once its
// output has been quiet for half a second after the first lines.
void MeasureWatchWrites(size_t rows) {
    const std::string cli = std::string(RV_BIN_DIR) + "/reri-vistrel-cli";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* args[] = {cli.c_str(), "watch", "--no-resolve", "--interval", "60000", nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, cli.c_str(), &actions, nullptr,
                                      const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        std::printf("watch could not be started\n");
        return;
    }
    size_t lines = 0;
    char buffer[1 << 16];
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, lines == 0 ? 30000 : 500);
        if (ready <= 0 || clock.elapsed() > 60000) {
            break;  // quiet: the first refresh is out
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
    }
    long long writes = -1;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        if (key == "syscw:") {
            io >> writes;
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    std::printf("\nwatch, first refresh at %zu rows: %zu lines, %lld write() calls\n", rows, lines,
                writes);
    std::printf("ratio watch_first_refresh_writes %zu %lld\n", rows, writes);
    std::fflush(stdout);
}

// Makes and shows a page on `manager`, then runs the event loop until its list holds
// (nearly) `expectedRows`, timing the GUI thread's turns; prints the start-up figures.
void MeasureStartup(size_t connections, ConnectionManager& manager, size_t expectedRows) {
    // The peers on the same connections, before the window exists.
    const std::string cli = std::string(RV_BIN_DIR) + "/reri-vistrel-cli";
    const double ssWall = bench::RunProgram({"ss", "-tuanp"}).wallMs;
    const double listWall = bench::RunProgram({cli.c_str(), "list", "--no-resolve"}).wallMs;
    ::malloc_trim(0);
    const double heapBefore = HeapInUse();
    const double residentBefore = ResidentBytes();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadCpuMs();
    auto window = std::make_unique<CVistrelPage>(nullptr, manager, BenchLog());
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    const double appearWall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double appearCpu = ThreadCpuMs() - cpuStart;
    CConnectPage* page = window->ConnectPage();

    double lastWall = appearWall;
    double lastCpu = ThreadCpuMs();
    double longestWall = appearWall;
    double longestCpu = appearCpu;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double cpu = ThreadCpuMs();
        longestWall = std::max(longestWall, wall - lastWall);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    });
    turns.start(1);
    // Full: every row there (a few system sockets may come and go meanwhile).
    const size_t full = expectedRows > 50 ? expectedRows - 50 : expectedRows;
    while (static_cast<size_t>(page->Model()->RowCount()) < full && clock.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The turns right after the last rows (their paint) count as well.
    const qint64 filled = clock.elapsed();
    while (clock.elapsed() < filled + 200) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    turns.stop();
    const auto rows = static_cast<size_t>(page->Model()->RowCount());
    const double heapPerRow =
        (HeapInUse() - heapBefore) / static_cast<double>(std::max<size_t>(1, rows));
    const double residentPerRow =
        (ResidentBytes() - residentBefore) / static_cast<double>(std::max<size_t>(1, rows));
    std::printf("\nstart-up at %zu connections, %zu rows in the list\n", connections, rows);
    std::printf("  ss -tuanp (wall clock)                     %9.2f ms\n", ssWall);
    std::printf("  list --no-resolve (wall clock)             %9.2f ms\n", listWall);
    std::printf("  heap in use per row                        %9.2f KiB\n", heapPerRow / 1024);
    std::printf("  resident memory per row                    %9.2f KiB\n", residentPerRow / 1024);
    std::printf("ratio gui_first_fill_ms %zu %.3f\n", rows, static_cast<double>(filled));
    std::printf("ratio gui_first_fill/ss-tuanp %zu %.3f\n", rows,
                static_cast<double>(filled) / ssWall);
    std::printf("ratio gui_first_fill/list %zu %.3f\n", rows,
                static_cast<double>(filled) / listWall);
    std::printf("ratio gui_heap_kib_per_row %zu %.3f\n", rows, heapPerRow / 1024);
    std::printf("ratio gui_rss_kib_per_row %zu %.3f\n", rows, residentPerRow / 1024);
    std::printf("  window appears (wall clock)                %9.2f ms\n", appearWall);
    std::printf("  window appears (processor time)            %9.2f ms\n", appearCpu);
    std::printf("  list full (wall clock)                     %9.2f ms\n",
                static_cast<double>(filled));
    std::printf("  longest GUI-thread block, wall clock       %9.2f ms\n", longestWall);
    std::printf("  longest GUI-thread block, processor time   %9.2f ms\n", longestCpu);
    std::printf("ratio gui_startup_appear_ms %zu %.3f\n", rows, appearWall);
    std::printf("ratio gui_startup_block_wall_ms %zu %.3f\n", rows, longestWall);
    std::printf("ratio gui_startup_block_cpu_ms %zu %.3f\n", rows, longestCpu);
    std::fflush(stdout);
}

void Measure(size_t connections, int firstHost) {
    g_longestWall = 0;
    Holders holders;
    if (!StartHolders(holders, connections, firstHost)) {
        std::printf("%zu connections: the holders could not open them; skipped\n", connections);
        return;
    }
    auto tables = platform::CreateConnectionTables();
    if (connections == 10000) {
        MeasureWatchWrites(connections * 2);
    }

    // The engine alone.
    ConnectionManager bare(*tables);
    bare.Refresh();
    const double engineFirstFresh = Time([&] {
        ConnectionManager fresh(*tables);
        fresh.Refresh();
    });
    const double engine = ProcessTimeMedian(5, [&] { bare.Refresh(); });
    const double snapshotOnly = ProcessTimeMedian(5, [&] {
        platform::TableSnapshot s;
        bare.TakeSnapshot(s);
    });

    {
        ConnectionManager startup(*tables);
        MeasureStartup(connections, startup, bare.TcpCount() + bare.UdpCount());
    }

    // The page: its start performs the first refresh, every row added. Only its steps
    // count as GUI-thread blocks, not the engine's measured above.
    g_longestWall = 0;
    ConnectionManager manager(*tables);
    std::unique_ptr<CVistrelPage> window;
    const double windowStart =
        Time([&] { window = std::make_unique<CVistrelPage>(nullptr, manager, BenchLog()); });
    window->resize(1200, 800);
    window->show();
    const double firstPaint = Time([] { QApplication::processEvents(); });
    CConnectPage* page = window->ConnectPage();
    // A page that fills in the background: the measurements below start from a full list.
    while (page->SnapshotInFlight()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const size_t rows = static_cast<size_t>(page->Model()->RowCount());

    double stall = std::max(windowStart, firstPaint);
    auto gui = [&](const std::function<void()>& body) {
        const double t = Time(body);
        stall = std::max(stall, t);
        return t;
    };
    std::vector<double> steadyTimes, paintTimes;
    for (int i = 0; i < 5; ++i) {
        platform::TableSnapshot s;
        manager.TakeSnapshot(s);
        steadyTimes.push_back(gui([&] { page->MergeSnapshot(s); }));
        paintTimes.push_back(Paint(*window));
    }
    const double steady = Median(steadyTimes);

    // 1% new, then the same gone.
    Churn churn;
    churn.Open(std::max<size_t>(1, connections / 100));
    platform::TableSnapshot withChurn;
    manager.TakeSnapshot(withChurn);
    const double churnAdd = gui([&] { page->MergeSnapshot(withChurn); });
    churn.Close();
    platform::TableSnapshot afterChurn;
    manager.TakeSnapshot(afterChurn);
    const double churnGone = gui([&] { page->MergeSnapshot(afterChurn); });
    const double churnEngine = TimeMedian(3, [&] { bare.Refresh(); });

    // Every row's highlight ends in one tick (the countdown is 3000 ms).
    page->HighlightTick();
    page->HighlightTick();
    const double tick = gui([&] { page->HighlightTick(); });
    paintTimes.push_back(Paint(*window));

    std::vector<double> filterTimes;
    for (const char* text : {"1", "12", "127", "127.", ""}) {
        filterTimes.push_back(gui([&] { page->FilterEdit()->setText(QString::fromLatin1(text)); }));
        paintTimes.push_back(Paint(*window));
    }
    const double filter = Median(filterTimes);
    const double filterLongest = *std::max_element(filterTimes.begin(), filterTimes.end());
    const double sort = gui([&] { page->Sort(CConnectPage::kLocalPort, true); });
    paintTimes.push_back(Paint(*window));
    const double paint = *std::max_element(paintTimes.begin(), paintTimes.end());
    stall = std::max(stall, paint);

    // The per-second work once the list is full: a steady merge, then a tick with nothing
    // ending; shown, then minimized (no view work), then the catch-up when shown again.
    page->HighlightTick();
    page->HighlightTick();
    page->HighlightTick();
    auto recurring = [&](std::vector<double>& merges, std::vector<double>& ticks) {
        for (int i = 0; i < 5; ++i) {
            platform::TableSnapshot s;
            manager.TakeSnapshot(s);
            merges.push_back(Time([&] { page->MergeSnapshot(s); }));
            ticks.push_back(Time([&] { page->HighlightTick(); }));
            Paint(*window);
        }
    };
    std::vector<double> shownMerges, shownTicks, awayMerges, awayTicks;
    recurring(shownMerges, shownTicks);
    window->showMinimized();
    QApplication::processEvents();
    recurring(awayMerges, awayTicks);
    const double catchUp = Time([&] {
        window->showNormal();
        QApplication::processEvents();
    });
    const double mergeMedian = Median(shownMerges);
    const double tickLongest = *std::max_element(shownTicks.begin(), shownTicks.end());
    const double recurringLongest =
        std::max(tickLongest, *std::max_element(shownMerges.begin(), shownMerges.end()));

    std::printf("\n%zu connections, %zu rows in the list\n", connections, rows);
    std::printf("  engine refresh (snapshot + merge, steady)  %9.2f ms\n", engine);
    std::printf("  engine first refresh (fresh manager)       %9.2f ms\n", engineFirstFresh);
    std::printf("  snapshot alone (off the GUI thread)        %9.2f ms\n", snapshotOnly);
    std::printf("  page start with the first refresh          %9.2f ms\n", windowStart);
    std::printf("  first paint of the window                  %9.2f ms\n", firstPaint);
    std::printf("  gui merge, steady                          %9.2f ms\n", steady);
    std::printf("  gui merge, 1%% new                          %9.2f ms\n", churnAdd);
    std::printf("  gui merge, 1%% gone                         %9.2f ms\n", churnGone);
    std::printf("  engine refresh after churn                 %9.2f ms\n", churnEngine);
    std::printf("  highlight tick ending every highlight      %9.2f ms\n", tick);
    std::printf("  filter keystroke (median of 5)             %9.2f ms\n", filter);
    std::printf("  filter keystroke (longest of 5)            %9.2f ms\n", filterLongest);
    std::printf("  sort by local port                         %9.2f ms\n", sort);
    std::printf("  paint after a change (max)                 %9.2f ms\n", paint);
    std::printf("  longest GUI-thread block, processor time   %9.2f ms\n", stall);
    std::printf("  longest GUI-thread block, wall clock       %9.2f ms\n", g_longestWall);
    std::printf("  recurring: steady merge (median of 5)      %9.2f ms\n", mergeMedian);
    std::printf("  recurring: highlight tick (longest of 5)   %9.2f ms\n", tickLongest);
    std::printf("  longest recurring GUI-thread block         %9.2f ms\n", recurringLongest);
    std::printf("  minimized: steady merge (median of 5)      %9.2f ms\n", Median(awayMerges));
    std::printf("  minimized: highlight tick (median of 5)    %9.2f ms\n", Median(awayTicks));
    std::printf("  shown again: the list caught up            %9.2f ms\n", catchUp);
    std::printf("ratio gui_recurring_block/merge %zu %.3f\n", rows, recurringLongest / mergeMedian);
    std::printf("ratio gui_tick/merge %zu %.3f\n", rows, tickLongest / mergeMedian);
    std::printf("ratio gui_minimized_merge/shown_merge %zu %.3f\n", rows,
                Median(awayMerges) / mergeMedian);
    std::printf("ratio gui_catch_up_ms %zu %.3f\n", rows, catchUp);
    std::printf("ratio gui_first_refresh %zu %.3f\n", rows, windowStart / engineFirstFresh);
    std::printf("ratio gui_steady_refresh %zu %.3f\n", rows, steady / engine);
    std::printf("ratio gui_churn_add_refresh %zu %.3f\n", rows, churnAdd / engine);
    std::printf("ratio gui_churn_gone_refresh %zu %.3f\n", rows, churnGone / engine);
    std::printf("ratio gui_highlight_tick %zu %.3f\n", rows, tick / engine);
    std::printf("ratio gui_filter_keystroke %zu %.3f\n", rows, filter / engine);
    std::printf("ratio gui_filter_keystroke_longest_ms %zu %.3f\n", rows, filterLongest);
    std::printf("ratio gui_sort %zu %.3f\n", rows, sort / engine);
    std::printf("ratio gui_stall_cpu_ms %zu %.3f\n", rows, stall);
    std::printf("ratio gui_stall_wall_ms %zu %.3f\n", rows, g_longestWall);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    Settings().vistrel.autoRefresh.Assign(0);
    Settings().vistrel.showProperty.Assign(0);
    LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");
    {
        // The first window of a process pays one-off costs (fonts, styles, icon themes,
        // the desktop entries): paid here, before anything is measured.
        auto tables = platform::CreateConnectionTables();
        ConnectionManager manager(*tables);
        std::unique_ptr<CVistrelPage> warmUp;
        const double start =
            Time([&] { warmUp = std::make_unique<CVistrelPage>(nullptr, manager, BenchLog()); });
        warmUp->show();
        QApplication::processEvents();
        std::printf("one-off start of the first window (%zu rows): %.2f ms\n",
                    static_cast<size_t>(warmUp->ConnectPage()->Model()->RowCount()), start);
    }
    // Two rows per connection: 20,000, 50,000 and 100,000 rows; connection counts given
    // as arguments measure those sizes alone (one at 50000 gives the figures at 100k rows).
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const long long n = std::atoll(argv[i]);
        if (n > 0) {
            sizes.push_back(static_cast<size_t>(n));
        }
    }
    if (sizes.empty()) {
        sizes = {10000, 25000, 50000};
    }
    int host = 10;
    for (size_t connections : sizes) {
        Measure(connections, host);
        host += 10;
    }
    return 0;
}
