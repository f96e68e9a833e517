#pragma once

// Helper processes and whole-program timing for the benchmarks.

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
#include <functional>
#include <vector>

extern char** environ;

namespace bench {

// A forked process that runs setUp(), reports whether it worked, then runs loop() until
// it is killed; it dies with the benchmark. Returns its pid, or -1 when setUp failed.
inline pid_t ForkHelper(const std::function<bool()>& setUp, const std::function<void()>& loop) {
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

inline void HoldForever() {
    for (;;) {
        ::pause();
    }
}

// A listener on 127.0.0.<host> with a port of the system's choice; -1 on failure.
inline int ListenOn(int host, sockaddr_in& at) {
    at = sockaddr_in{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(host));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof(at);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        return -1;
    }
    return listener;
}

// Both ends of one loopback connection, reset on close (no TIME_WAIT left behind).
inline bool Connect(int listener, const sockaddr_in& at, int& client, int& server) {
    static const linger abort{1, 0};
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0) {
        return false;
    }
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    if (::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        return false;
    }
    server = ::accept(listener, nullptr, nullptr);
    return server >= 0;
}

// A process holding `count` loopback connections (both ends) on 127.0.0.<host>.
inline pid_t StartConnectionHolder(size_t count, int host) {
    return ForkHelper(
        [count, host] {
            sockaddr_in at{};
            const int listener = ListenOn(host, at);
            for (size_t i = 0; i < count; ++i) {
                int c = -1, s = -1;
                if (listener < 0 || !Connect(listener, at, c, s)) {
                    return false;
                }
            }
            return true;
        },
        HoldForever);
}

// Helper processes holding loopback connections, `perHolder` each on hosts 127.0.0.2 and
// up, grown by stages to a total; they are killed when this goes.
class ConnectionHolders {
public:
    explicit ConnectionHolders(size_t perHolder) : perHolder_(perHolder) {}
    ConnectionHolders(const ConnectionHolders&) = delete;
    ConnectionHolders& operator=(const ConnectionHolders&) = delete;
    ~ConnectionHolders() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Forks holders until `connections` are open in all; false, said on stderr, when one
    // could not open its share.
    bool HoldUpTo(size_t connections) {
        while (held_ < connections) {
            const size_t count = std::min(perHolder_, connections - held_);
            const pid_t pid = StartConnectionHolder(count, static_cast<int>(pids_.size()) + 2);
            if (pid < 0) {
                std::fprintf(stderr, "could not open %zu more connections\n", count);
                return false;
            }
            pids_.push_back(pid);
            held_ += count;
        }
        return true;
    }

private:
    size_t perHolder_;
    size_t held_ = 0;
    std::vector<pid_t> pids_;
};

// Raises the descriptor limit to the hard limit; returns the new limit.
inline rlim_t RaiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

inline double ElapsedMs(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The median of a set of figures, 0 for none.
inline double MedianFigure(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct ProgramCost {
    double wallMs = 0;
    double cpuMs = 0;  // user + system
};

// Runs a program to its end with its output thrown away.
inline ProgramCost RunProgram(const std::vector<const char*>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* a : args) {
        argv.push_back(const_cast<char*>(a));
    }
    argv.push_back(nullptr);
    ProgramCost cost;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        cost.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    cost.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

}  // namespace bench
