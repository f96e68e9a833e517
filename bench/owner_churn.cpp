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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "core/engine/ConnectionManager.h"
#include "platform/linux/ConnectionTablesLinux.h"

extern char** environ;

namespace {

using platform::linux_impl::ConnectionTablesLinux;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double CpuMs(const timeval& user, const timeval& sys) {
    return (user.tv_sec + sys.tv_sec) * 1e3 + (user.tv_usec + sys.tv_usec) / 1e3;
}

double OwnCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A forked process that runs body() (which reports readiness through the pipe) and is
// killed with the benchmark.
pid_t Fork(const std::function<bool()>& setUp, const std::function<void()>& loop) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ready[1]);
        char ok = 0;
        const bool started = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        if (!started && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
    ::close(ready[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
    if (::getppid() != parent) {
        ::_exit(1);
    }
    const char ok = setUp() ? 1 : 0;
    ::write(ready[1], &ok, 1);
    loop();
    ::_exit(0);
}

int ListenOn(int host, sockaddr_in& at) {
    at = sockaddr_in{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(host));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof(at);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        return -1;
    }
    return listener;
}

// Both ends of one loopback connection, reset on close (no TIME_WAIT left behind).
bool Connect(int listener, const sockaddr_in& at, int& client, int& server) {
    static const linger abort{1, 0};
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        return false;
    }
    server = ::accept(listener, nullptr, nullptr);
    return server >= 0;
}

double SsCpuMs() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("ss"), const_cast<char*>("-tuanp"), nullptr};
    pid_t pid = -1;
    double ms = 0;
    if (::posix_spawnp(&pid, "ss", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        ms = CpuMs(usage.ru_utime, usage.ru_stime);
    }
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

}  // namespace

int main() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 10016) {
        std::fprintf(stderr, "descriptor limit %llu is too small\n",
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }
    std::vector<pid_t> children;
    const auto stop = [&children] {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    };
    const auto hold = [] {
        for (;;) {
            ::pause();
        }
    };

    // 5,000 connections, both ends in one process.
    children.push_back(Fork(
        [] {
            sockaddr_in at{};
            const int listener = ListenOn(2, at);
            for (int i = 0; i < 5000; ++i) {
                int c = -1, s = -1;
                if (listener < 0 || !Connect(listener, at, c, s)) {
                    return false;
                }
            }
            return true;
        },
        hold));
    // 100,000 idle descriptors.
    for (int p = 0; p < 10; ++p) {
        children.push_back(Fork(
            [] {
                const int null = ::open("/dev/null", O_RDONLY);
                for (int i = 0; i < 10000; ++i) {
                    if (::dup(null) < 0) {
                        return false;
                    }
                }
                return true;
            },
            hold));
    }
    // The churner.
    children.push_back(Fork([] { return true; },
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
        ss.push_back(SsCpuMs());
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
