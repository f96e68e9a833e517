#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_loopback {

// The console program started with an argument vector, its standard output going to a
// file (thrown away by default), ended by the test or at the latest by the destructor.
class StartedCli {
public:
    explicit StartedCli(std::vector<std::string> args, const std::string& output = "/dev/null") {
        const std::string cli = RV_BIN_DIR "/reri-vistrel-cli";
        args.insert(args.begin(), cli);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (::posix_spawn(&pid_, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedCli() { Stop(); }
    pid_t Pid() const { return pid_; }
    // Asks it to end and waits; returns the exit status.
    int Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
        return Wait();
    }
    // Waits for it to end (killing it after a while); returns the exit status.
    int Wait() {
        if (pid_ <= 0) {
            return -1;
        }
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

}  // namespace testing_loopback
