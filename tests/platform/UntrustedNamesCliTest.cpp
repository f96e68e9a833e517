// Outside text reaching the console program: process names chosen by whoever started a
// program, and a process that has run out of descriptors or lost its language files.
#include "../support/LoopbackSockets.h"
#include "NamedProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// execve takes the environment explicitly; passing environ gives the child the test's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_loopback::Listen;
using testing_loopback::LocalOf;
using testing_loopback::UniqueFd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// RV_BIN_DIR comes from the build, so the test runs the console program built with it.
const std::string kCli = RV_BIN_DIR "/reri-vistrel-cli";

struct Outcome {
    std::optional<int> code;  // nothing: still running when the time was up (then killed)
    std::string out, err;
};

// Runs a program with its output read through pipes, optionally under a lower limit of
// open files, for at most `limit`. `meanwhile` sees the child and its output so far.
Outcome RunProgram(const std::vector<std::string>& args, std::optional<rlim_t> openFiles = {},
                   std::chrono::milliseconds limit = 20s,
                   const std::function<void(pid_t, const std::string&)>& meanwhile = {}) {
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of the program; the copies dup2 makes on 1 and 2 do not
    // carry the flag and survive execve. When a pipe cannot be made the Outcome has no code.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<char*> argv;
    // execve wants non-const char pointers, so the arguments are copied into strings the vector
    // can point into; argv[0] must be a path, since execve does not search PATH.
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (openFiles) {
            // Lowers both the soft and the hard limit, so the program cannot raise its own limit
            // again.
            const rlimit lower{*openFiles, *openFiles};
            ::setrlimit(RLIMIT_NOFILE, &lower);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, a read of 0 means the program has closed its side.
    UniqueFd outRead(out[0]), errRead(err[0]);
    Outcome result;
    const auto end = Clock::now() + limit;
    bool outOpen = true, errOpen = true;
    // Reads until both pipes are closed or the time is up; a program still running then is killed
    // below and its code stays empty.
    while ((outOpen || errOpen) && Clock::now() < end) {
        pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
        ::poll(fds, 2, 50);
        char buffer[4096];
        for (auto [fd, into, open] : {std::tuple{&outRead, &result.out, &outOpen},
                                      std::tuple{&errRead, &result.err, &errOpen}}) {
            // POLLHUP counts too, so a closed pipe is read once more and its 0 marks it closed.
            if (*open && (fds[fd == &outRead ? 0 : 1].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(fd->Get(), buffer, sizeof buffer);
                if (n > 0) {
                    into->append(buffer, static_cast<size_t>(n));
                } else {
                    *open = false;
                }
            }
        }
        if (meanwhile) {
            // Called after every poll round, at least every 50 ms even when nothing arrived, with
            // all output so far.
            meanwhile(pid, result.out);
        }
    }
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    // The pipes can close before the process has ended, so it is polled every 10 ms until the same
    // deadline.
    while (ended == 0 && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        ended = ::waitpid(pid, &status, WNOHANG);
    }
    if (ended == pid) {
        // A death by signal is reported as 128 plus the signal number, as shells do: SIGKILL gives
        // 137.
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return result;
}

class UntrustedNamesCliTest : public ::testing::Test {
protected:
    UntrustedNamesCliTest()
        : folder_(fs::temp_directory_path() / ("rv-names-" + std::to_string(::getpid()))) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~UntrustedNamesCliTest() override {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

TEST_F(UntrustedNamesCliTest, ProcessNamesAreShownInTheirSafeForm) {
    struct Case {
        const char* what;
        std::string raw;
        std::string shown;
        std::string forbidden;  // bytes that must reach no output
    };
    // Each case gives the raw process name, the escaped form the program must show, and the raw
    // bytes that must appear nowhere in the list output.
    const Case cases[] = {
        {"right-to-left override", "x\xE2\x80\xAEhs.png", "x\\u202Ehs.png", "\xE2\x80\xAE"},
        {"terminal escape", "a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z", "\x1b"},
        {"zero-width joiner", "ss\xE2\x80\x8Dh", "ss\\u200Dh", "\xE2\x80\x8D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_loopback::NamedProgram program(folder_, c.raw);
        ASSERT_GT(program.Pid(), 0);
        const ProcessInfo facts = program.Facts();
        EXPECT_EQ(facts.RawName(), c.raw);
        EXPECT_EQ(facts.Name(), c.shown);

        const Outcome list = RunProgram({kCli, "list"});
        ASSERT_EQ(list.code, 0) << list.err;
        EXPECT_EQ(list.out.find(c.forbidden), std::string::npos) << list.out;
        // A row is recognised by the port between a colon and a space, so port 80 does not match
        // 8080; only rows that also hold the program's pid are checked.
        const std::string port = ":" + std::to_string(program.Port()) + " ";
        bool found = false;
        size_t at = 0;
        while ((at = list.out.find(port, at)) != std::string::npos) {
            // With no newline before the match, rfind returns npos and adding 1 wraps to 0, the
            // start of the output.
            const size_t begin = list.out.rfind('\n', at) + 1;
            // For a last row with no newline, find gives npos and substr takes the rest of the
            // output.
            const std::string line = list.out.substr(begin, list.out.find('\n', at) - begin);
            if (line.find(std::to_string(program.Pid())) != std::string::npos) {
                found = true;
                EXPECT_NE(line.find(c.shown), std::string::npos) << line;
            }
            // Steps past this match so the next search finds the following row.
            ++at;
        }
        EXPECT_TRUE(found) << "no row of the program's socket\n" << list.out;
    }
}

// The console program must say why it cannot work rather than list nothing, whatever
// the command, and in words that need no language file.
TEST_F(UntrustedNamesCliTest, SaysPlainlyWhenOutOfDescriptors) {
    const std::vector<std::vector<std::string>> commands = {
        {kCli, "list"},
        {kCli, "list", "--json"},
        {kCli, "watch"},
        {kCli, "lookup", "--no-resolve", "192.0.2.1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1]);
        // Six open files are too few for any of the commands, so each must exit with 1.
        const Outcome run = RunProgram(command, rlim_t{6}, 20s);
        ASSERT_TRUE(run.code.has_value()) << "still running";
        EXPECT_EQ(*run.code, 1);
        EXPECT_NE(run.err.find("out of file descriptors"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("<LANG_ERROR>"), std::string::npos) << run.err;
        // The message goes to standard error alone; nothing is listed.
        EXPECT_EQ(run.out, "");
    }
    // Descriptors that run out while watching: no refresh reports every connection as
    // closed; the program says why it stops.
    bool lowered = false;
    const Outcome watch =
        RunProgram({kCli, "watch", "--interval", "100"}, std::nullopt, 30s,
                   [&lowered](pid_t pid, const std::string& out) {
                       // Lowers the limit once, after the first full line shows the program is
                       // running.
                       if (!lowered && out.find('\n') != std::string::npos) {
                           const rlimit lower{5, 5};
                           // prlimit changes the running program's limit from outside, so the
                           // shortage begins in the middle of watching.
                           lowered = ::prlimit(pid, RLIMIT_NOFILE, &lower, nullptr) == 0;
                       }
                   });
    ASSERT_TRUE(lowered);
    ASSERT_TRUE(watch.code.has_value()) << "still running";
    EXPECT_EQ(*watch.code, 1);
    EXPECT_NE(watch.err.find("out of file descriptors (the limit of open files is 5)"),
              std::string::npos)
        << watch.err;

    // With room enough the same command works.
    const Outcome run = RunProgram({kCli, "lookup", "--no-resolve", "192.0.2.1"}, rlim_t{64});
    // The same lookup exits 0 under 64 open files, so the failures above come from the limit.
    EXPECT_EQ(run.code, 0) << run.err;
}

TEST_F(UntrustedNamesCliTest, TextsNeedNoLanguageFile) {
    // A program folder with an empty language folder and no data files.
    const fs::path bin = folder_ / "bin";
    // The copied program finds an empty language folder and no data files beside it.
    fs::create_directories(bin / "Language");
    fs::copy_file(kCli, bin / "reri-vistrel-cli");
    const Outcome run =
        RunProgram({(bin / "reri-vistrel-cli").string(), "lookup", "--no-resolve", "192.0.2.1"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Only the country file warning appears, and in full words, so its text comes from the program
    // itself.
    EXPECT_EQ(run.err,
              "reri-vistrel-cli: Cannot open the country code file Countries.dat. Countries are "
              "not shown.\n");
    EXPECT_EQ(run.out, "192.0.2.1\t\t\t\t\n");
}

}  // namespace
