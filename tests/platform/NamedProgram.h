#pragma once

// A program under a name of the test's choosing that owns a listening socket, for tests
// of how outside process names are shown.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/LoopbackSockets.h"
#include "core/engine/ProcessInfo.h"

extern char** environ;

namespace testing_loopback {

// A copy of sleep under a hostile file name, holding a listening socket of the test.
class NamedProgram {
public:
    NamedProgram(const std::filesystem::path& folder, const std::string& name)
        : path_(folder / name) {
        std::filesystem::copy_file("/usr/bin/sleep", path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        UniqueFd socket = Listen(AF_INET);
        port_ = ntohs(LocalOf(socket.Get()).port);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, socket.Get(), 3);  // kept over the exec
        std::string program = path_.string(), seconds = "60";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The socket is the child's alone from here.
    }
    ~NamedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Facts once the child runs the copy (not the test program any more).
    ProcessInfo Facts() const {
        ProcessInfo info(static_cast<uint32_t>(pid_));
        for (int i = 0; i < 500; ++i) {
            info = ProcessInfo(static_cast<uint32_t>(pid_));
            info.LoadFacts(true);
            if (info.Path() == path_.string()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return info;
    }

    pid_t Pid() const { return pid_; }
    uint16_t Port() const { return port_; }

private:
    std::filesystem::path path_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testing_loopback
