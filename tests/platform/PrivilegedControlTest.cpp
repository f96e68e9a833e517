// Rights, the guarded kill, and the two programs that close and kill: the privileged
// helper and the console's close and kill commands, on real loopback connections and
// real child processes. The tests run as root; a child process gives rights up where
// the case needs them gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackSockets.h"
#include "core/engine/ControlRequest.h"
#include "core/engine/ProcessInfo.h"
#include "platform/ConnectionCloser.h"
#include "platform/Privileges.h"
#include "platform/ProcessFacts.h"

// Passed to posix_spawn so that the programs run with the test's environment.
extern char** environ;

namespace {

using namespace testing_loopback;
using namespace std::chrono_literals;

// code stays -1 when the program could not be started or did not end in time; otherwise it is the
// exit status, or 128 plus the signal.
struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Returns only at end of file or on an error; end of file comes only once every write end of the
// pipe is closed.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Runs a program of the build with an argument vector; gives up (and kills it) after
// 20 seconds.
ProgramRun RunProgram(const std::string& name, std::vector<std::string> args) {
    const std::string path = std::string(RV_BIN_DIR) + "/" + name;
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the program; the dup2 copies on descriptors 1 and 2 do
    // not carry the flag, so they survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    // Each end is owned here, so every return below closes all four.
    UniqueFd outRead(out[0]), outWrite(out[1]), errRead(err[0]), errWrite(err[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv[0] is the full path, the same one that is spawned.
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    // The parent's write ends must be closed, or Drain would never see end of file while the
    // parent holds them.
    outWrite.Reset();
    errWrite.Reset();
    ProgramRun run;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    // waitpid with WNOHANG returns 0 while the program runs; the loop checks every 5 ms until the
    // 20-second limit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << name << " did not end";
            return run;
        }
        std::this_thread::sleep_for(5ms);
    }
    // For example, an exit with status 2 gives 2, and an end by SIGKILL (9) gives 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = Drain(outRead.Get());
    run.err = Drain(errRead.Get());
    return run;
}

// The effective set as the kernel reports it in /proc, independent of the code under test.
bool EffectiveInProc(unsigned bit) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // CapEff is a hex mask; substr(7) keeps the tab, which stoull skips. With CAP_NET_ADMIN as
        // bit 12, the mask is shifted right by 12 and its low bit read. Without the line the
        // answer is false.
        if (line.rfind("CapEff:", 0) == 0) {
            return ((std::stoull(line.substr(7), nullptr, 16) >> bit) & 1) != 0;
        }
    }
    return false;
}

// Clears the bits from the calling process's effective set (they stay permitted).
bool DropEffective(std::initializer_list<unsigned> bits) {
    // Version 3 uses two 32-bit words per set; PID 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (unsigned bit : bits) {
        // bit / 32 picks the word and bit % 32 the bit in it, e.g. 12 goes to word 0, bit 12. The
        // permitted set is left as it was.
        data[bit / 32].effective &= ~(1u << (bit % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Works only for the caller's own children; a child that has already ended is reaped by this call
// and reads as not alive.
bool Alive(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Waits (bounded) until the child has ended by a signal; returns the signal or 0.
int EndSignal(ChildProcess& child) {
    const int status = child.Wait();
    // A normal exit also gives 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Built from the client's side, so local is the client's endpoint and remote is the server's. Both
// addresses take the local family, and the ports stay in the order LocalOf and PeerOf give them.
ControlRequest CloseOf(const Pair& p) {
    const Endpoint local = LocalOf(p.client.Get());
    const Endpoint remote = PeerOf(p.client.Get());
    ControlRequest r;
    r.kind = ControlRequest::kClose;
    r.localAddr.bytes = local.addr;
    r.remoteAddr.bytes = remote.addr;
    r.localAddr.ipv6 = r.remoteAddr.ipv6 = local.family == AF_INET6 ? 1 : 0;
    r.localPort = local.port;
    r.remotePort = remote.port;
    return r;
}

// Waits up to 5 seconds for the server side to become readable, then reads without blocking. Only
// ECONNRESET counts: an orderly close (0 bytes) or no event at all gives false.
bool WasReset(const Pair& p) {
    pollfd fd{p.server.Get(), POLLIN, 0};
    ::poll(&fd, 1, 5000);
    char byte = 0;
    errno = 0;
    return ::recv(p.server.Get(), &byte, 1, MSG_DONTWAIT) == -1 && errno == ECONNRESET;
}

class PrivilegedControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
    }
};

TEST_F(PrivilegedControl, CapabilitiesFollowTheEffectiveSet) {
    // Each capability the code reports must match the kernel's own effective set.
    EXPECT_EQ(platform::HasCapability(platform::Capability::CloseConnection),
              EffectiveInProc(CAP_NET_ADMIN));
    EXPECT_EQ(platform::HasCapability(platform::Capability::KillAnyProcess),
              EffectiveInProc(CAP_KILL));
    // The drop below only shows something if the right was held to begin with.
    ASSERT_TRUE(platform::HasCapability(platform::Capability::CloseConnection));

    Pair p = Connect(AF_INET);
    ASSERT_TRUE(p.server.Valid());
    const ControlRequest close = CloseOf(p);
    // A child that drops both rights from its effective set: they are seen gone, and the
    // close is refused as not permitted (not as gone, not as failed).
    ChildProcess child([&](int toParent) {
        // 'x' marks that nothing was measured because the drop failed; the parent checks for it.
        char report[4] = {'x', 'x', 'x', 'x'};
        if (DropEffective({CAP_NET_ADMIN, CAP_KILL})) {
            report[0] = platform::HasCapability(platform::Capability::CloseConnection) ? 1 : 0;
            report[1] = platform::HasCapability(platform::Capability::KillAnyProcess) ? 1 : 0;
            auto closer = platform::CreateConnectionCloser();
            // The outcome is sent as one byte and cast back on the parent's side.
            report[2] = static_cast<char>(ExecuteRequest(close, *closer));
            // As root the user still owns what root runs: no capability is needed there.
            report[3] = platform::MaySignalAsUser(1) ? 1 : 0;
        }
        ::write(toParent, report, sizeof report);
    });
    char report[4] = {};
    ASSERT_TRUE(child.Read(report, sizeof report));
    ASSERT_NE(report[0], 'x') << "could not drop the capabilities";
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[1], 0);
    EXPECT_EQ(static_cast<ControlOutcome>(report[2]), ControlOutcome::kNotPermitted);
    EXPECT_EQ(report[3], 1);
    // The connection is untouched.
    ASSERT_EQ(::send(p.client.Get(), "k", 1, 0), 1);
    // The byte still arrives, so the refused close did not reset the connection.
    char byte = 0;
    EXPECT_EQ(::recv(p.server.Get(), &byte, 1, 0), 1);
}

TEST_F(PrivilegedControl, AnotherUsersProcessIsNotSignalledAsThatUser) {
    ChildProcess child([](int toParent) {
        char report[2] = {'x', 'x'};
        // The group goes first: after setuid to an unprivileged ID, the process could no longer
        // change its group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            // The parent runs as root, so it may not be signalled; the child's own PID may.
            report[0] = platform::MaySignalAsUser(static_cast<uint32_t>(::getppid())) ? 1 : 0;
            report[1] = platform::MaySignalAsUser(static_cast<uint32_t>(::getpid())) ? 1 : 0;
        }
        ::write(toParent, report, sizeof report);
    });
    char report[2] = {};
    ASSERT_TRUE(child.Read(report, sizeof report));
    ASSERT_NE(report[0], 'x') << "could not become another user";
    EXPECT_EQ(report[0], 0);  // the parent is root's
    EXPECT_EQ(report[1], 1);
}

TEST_F(PrivilegedControl, KillOnlyReachesTheProcessThatStartedAtTheRecordedTime) {
    ChildProcess child([](int) {});
    const auto pid = static_cast<uint32_t>(child.Pid());
    // 0 would mean the start time could not be read.
    const uint64_t start = platform::ProcessStartTime(pid);
    ASSERT_NE(start, 0u);

    // A start time of start + 1 stands for a PID that now belongs to a later process. ESRCH is
    // expected where no process matches, EPERM where the process is protected: init and the
    // caller.
    const struct {
        const char* why;
        uint32_t pid;
        uint64_t start;
        int expected;
    } refused[] = {
        {"another start time (the PID was reused)", pid, start + 1, ESRCH},
        {"no start time recorded", pid, 0, ESRCH},
        {"PID 0", 0, start, ESRCH},
        {"no PID", platform::kUnknownPid, start, ESRCH},
        {"PID 1", 1, platform::ProcessStartTime(1), EPERM},
        {"the caller itself", platform::CurrentProcessId(),
         platform::ProcessStartTime(platform::CurrentProcessId()), EPERM},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(platform::KillProcess(c.pid, c.start), c.expected);
    }
    // None of the refused calls reached the child.
    EXPECT_TRUE(Alive(child.Pid()));

    EXPECT_EQ(platform::KillProcess(pid, start), 0);
    EXPECT_EQ(EndSignal(child), SIGKILL);
    // Once the child is reaped, the same PID and start time no longer match anything.
    EXPECT_EQ(platform::KillProcess(pid, start), ESRCH);  // reaped
}

TEST_F(PrivilegedControl, ProcessInfoEndsOnlyTheProcessItRead) {
    ChildProcess child([](int) {});
    ProcessInfo info(static_cast<uint32_t>(child.Pid()));
    // The facts, with the start time, are read before EndProcess, which ends the process read
    // here.
    ASSERT_EQ(info.LoadFacts(true), 0u);
    ASSERT_NE(info.StartTime(), 0u);
    EXPECT_EQ(info.EndProcess(), 0u);
    EXPECT_EQ(EndSignal(child), SIGKILL);
}

// Each vector is malformed: no action, missing fields, PID 0, a PID that is not a number, too few
// close fields, mixed families, or --help. Each must exit with 2 and print usage on stderr.
TEST_F(PrivilegedControl, HelperRefusesMalformedRequestsWithUsage) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"kill"},
                                               {"kill", "0", "5"},
                                               {"kill", "$(reboot)", "5"},
                                               {"close", "127.0.0.1", "80"},
                                               {"close", "127.0.0.1", "80", "::1", "80"},
                                               {"--help"}}) {
        const ProgramRun run = RunProgram("reri-vistrel-helper", args);
        EXPECT_EQ(run.code, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

// Each exit code says what happened: "done" only when a process really ended.
TEST_F(PrivilegedControl, HelperKillCodesSayWhatHappened) {
    // A thread that is not its process's main thread: signalling it ends the whole
    // process, here this test.
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    // Publishes its own thread ID, then idles until the test sets done.
    std::thread thread([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!done) {
            std::this_thread::sleep_for(10ms);
        }
    });
    // The thread ID is needed before the cases are built.
    while (tid == 0) {
        std::this_thread::sleep_for(1ms);
    }
    // A zombie: ended, not yet reaped.
    const pid_t zombie = ::fork();
    // The child ends at once; it stays a zombie because the parent does not reap it until the end.
    if (zombie == 0) {
        ::_exit(0);
    }
    ASSERT_GT(zombie, 0);
    // Polls the state field after the closing parenthesis of the name for Z, at most 500 times 2
    // ms.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(zombie) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (text.find(") Z ") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    struct Case {
        const char* what;
        uint32_t pid;
        ControlOutcome outcome;
    };
    // init is protected; a thread ID that is not a process's main thread and a zombie both count
    // as gone, so neither this test nor anything else is signalled.
    std::vector<Case> cases = {
        {"init", 1, ControlOutcome::kProtected},
        {"thread of this process", static_cast<uint32_t>(tid.load()), ControlOutcome::kGone},
        {"zombie", static_cast<uint32_t>(zombie), ControlOutcome::kGone},
    };
    // PID 2 is checked by name, so the kernel-thread case is added only where it really is
    // kthreadd.
    std::ifstream comm("/proc/2/comm");
    std::string name;
    if (std::getline(comm, name) && name == "kthreadd") {
        cases.push_back({"kernel thread", 2, ControlOutcome::kNotPermitted});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The real start time goes with each request, so only the outcome rule decides, not a time
        // mismatch.
        const uint64_t start = platform::ProcessStartTime(c.pid);
        ASSERT_NE(start, 0u);
        const ProgramRun run =
            RunProgram("reri-vistrel-helper", ControlRequest::Kill(c.pid, start).ToArguments());
        // The helper's exit code is the outcome's numeric value.
        EXPECT_EQ(run.code, static_cast<int>(c.outcome)) << run.err;
    }
    // Stops and joins the thread, then reaps the zombie, which must have exited normally.
    done = true;
    thread.join();
    int status = 0;
    ::waitpid(zombie, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST_F(PrivilegedControl, HelperClosesARealConnection) {
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        ASSERT_TRUE(p.server.Valid());
        const std::vector<std::string> args = CloseOf(p).ToArguments();
        const ProgramRun run = RunProgram("reri-vistrel-helper", args);
        // A kNotSupported exit skips the whole test rather than failing it.
        if (run.code == static_cast<int>(ControlOutcome::kNotSupported)) {
            GTEST_SKIP() << "this kernel cannot destroy sockets";
        }
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(WasReset(p));
        // A second time the connection is gone.
        EXPECT_EQ(RunProgram("reri-vistrel-helper", args).code,
                  static_cast<int>(ControlOutcome::kGone));
    }
}

TEST_F(PrivilegedControl, HelperKillsOnlyTheRecordedProcess) {
    ChildProcess child([](int) {});
    const auto pid = static_cast<uint32_t>(child.Pid());
    const uint64_t start = platform::ProcessStartTime(pid);
    ASSERT_NE(start, 0u);

    // A start time 7 off stands for a reused PID: the helper reports it gone and the child keeps
    // running.
    const ProgramRun reused =
        RunProgram("reri-vistrel-helper", ControlRequest::Kill(pid, start + 7).ToArguments());
    EXPECT_EQ(reused.code, static_cast<int>(ControlOutcome::kGone));
    EXPECT_TRUE(Alive(child.Pid()));

    const ProgramRun run =
        RunProgram("reri-vistrel-helper", ControlRequest::Kill(pid, start).ToArguments());
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(EndSignal(child), SIGKILL);
}

TEST_F(PrivilegedControl, ConsoleClosesAndKills) {
    Pair p = Connect(AF_INET6);
    ASSERT_TRUE(p.server.Valid());
    const Endpoint local = LocalOf(p.client.Get());
    const Endpoint remote = PeerOf(p.client.Get());
    // Console endpoints are bracketed IPv6 text with the port in host order.
    const std::string localText = "[::1]:" + std::to_string(ntohs(local.port));
    const std::string remoteText = "[::1]:" + std::to_string(ntohs(remote.port));
    const ProgramRun closed = RunProgram("reri-vistrel-cli", {"close", localText, remoteText});
    // The console reports an unsupported kernel as exit 1 with "not supported" on stderr.
    if (closed.code == 1 && closed.err.find("not supported") != std::string::npos) {
        GTEST_SKIP() << "this kernel cannot destroy sockets";
    }
    EXPECT_EQ(closed.code, 0) << closed.err;
    EXPECT_NE(closed.out.find("done"), std::string::npos);
    EXPECT_TRUE(WasReset(p));
    const ProgramRun again = RunProgram("reri-vistrel-cli", {"close", localText, remoteText});
    // A second close finds nothing: exit 1 and "no such connection".
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("no such connection"), std::string::npos);

    ChildProcess child([](int) {});
    const ProgramRun killed = RunProgram("reri-vistrel-cli", {"kill", std::to_string(child.Pid())});
    EXPECT_EQ(killed.code, 0) << killed.err;
    EXPECT_EQ(EndSignal(child), SIGKILL);

    // Killing init is refused with exit 1 and "protected".
    const ProgramRun protectedPid = RunProgram("reri-vistrel-cli", {"kill", "1"});
    EXPECT_EQ(protectedPid.code, 1);
    EXPECT_NE(protectedPid.err.find("protected"), std::string::npos);
}

// Brings the loopback interface of the calling process's network namespace up.
bool LoopbackUp() {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    if (!fd.Valid() || ::ioctl(fd.Get(), SIOCGIFFLAGS, &request) != 0) {
        return false;
    }
    // Only IFF_UP is added; the flags read above are kept.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(fd.Get(), SIOCSIFFLAGS, &request) == 0;
}

// A close of a connection that is not there, aimed at a listener's port, in a network
// namespace of the test's own with only that listener: the kernel's lookup by endpoints
// would find the listener. Both programs say "no such connection" and the server still
// takes connections afterwards.
TEST_F(PrivilegedControl, CloseOfAMissingConnectionLeavesTheListener) {
    // Sent raw through the pipe, so it must stay a plain struct; code -1 means the run never
    // happened.
    struct Outcome {
        int code;
        bool listening;
        bool said;
    };
    // Port 6100 holds the listener and 4242 holds nothing, so no connection matches both
    // endpoints.
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"reri-vistrel-cli", {"close", "127.0.0.1:6100", "127.0.0.1:4242"}},
        {"reri-vistrel-helper", {"close", "127.0.0.1", "6100", "127.0.0.1", "4242"}},
        {"reri-vistrel-cli", {"close", "[::1]:6100", "[::1]:4242"}},
        {"reri-vistrel-helper", {"close", "::1", "6100", "::1", "4242"}},
    };
    ChildProcess child([&](int toParent) {
        std::vector<Outcome> outcomes(runs.size(), Outcome{-1, false, false});
        // The programs are spawned from this child, so they run in its new namespace, where the
        // listener on 6100 is the only socket.
        if (::unshare(CLONE_NEWNET) == 0 && LoopbackUp()) {
            for (size_t i = 0; i < runs.size(); ++i) {
                const int family =
                    runs[i].second[1].find(':') != std::string::npos ? AF_INET6 : AF_INET;
                // Each run gets its own listener; a run whose listener cannot be made keeps code
                // -1.
                UniqueFd listener = Listen(family, 6100);
                if (!listener.Valid()) {
                    continue;
                }
                const ProgramRun run = RunProgram(runs[i].first, runs[i].second);
                // After the close, listening is true only if both a new connect and its accept
                // succeed.
                UniqueFd client = ConnectTo(family, LocalOf(listener.Get()));
                UniqueFd server(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                outcomes[i] = {run.code, client.Valid() && server.Valid(),
                               run.err.find("no such connection") != std::string::npos};
            }
        }
        ::write(toParent, outcomes.data(), outcomes.size() * sizeof(Outcome));
    });
    std::vector<Outcome> outcomes(runs.size());
    ASSERT_TRUE(child.Read(outcomes.data(), outcomes.size() * sizeof(Outcome)));
    // Both IPv4 runs still at -1 means the namespace or loopback could not be set up.
    if (outcomes[0].code == -1 && outcomes[1].code == -1) {
        GTEST_SKIP() << "no private network namespace here";
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].first + " " + testing::PrintToString(runs[i].second));
        ASSERT_NE(outcomes[i].code, -1) << "no listener in the private namespace";
        // The console ends with 1 for a missing connection, the helper with the kGone outcome
        // code.
        EXPECT_EQ(outcomes[i].code, runs[i].first == "reri-vistrel-cli"
                                        ? 1
                                        : static_cast<int>(ControlOutcome::kGone));
        EXPECT_TRUE(outcomes[i].said);
        EXPECT_TRUE(outcomes[i].listening);
    }
}

TEST_F(PrivilegedControl, ConsoleUsageErrors) {
    // Missing or extra arguments, a port without a host, a host name instead of an address, mixed
    // families, IPv6 without the colon after the bracket, a PID that is not a number, and PID 0:
    // each must exit with usage status 2.
    const std::vector<std::vector<std::string>> cases = {
        {"close"},
        {"close", "127.0.0.1:80"},
        {"close", "127.0.0.1", "127.0.0.1:80"},
        {"close", "localhost:80", "127.0.0.1:81"},
        {"close", "127.0.0.1:80", "[::1]:81"},
        {"close", "[::1]80", "[::1]:81"},
        {"kill"},
        {"kill", "12ab"},
        {"kill", "0"},
        {"kill", "1", "2"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(RunProgram("reri-vistrel-cli", args).code, 2) << testing::PrintToString(args);
    }
}

}  // namespace
