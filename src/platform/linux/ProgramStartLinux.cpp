#include "platform/ProgramStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/UniqueFd.h"

using platform::linux_impl::UniqueFd;

namespace platform {

namespace {

// Closes every descriptor from `from` upwards except `keep`. Runs between fork and exec,
// so only async-signal-safe calls.
void CloseDescriptorsFrom(int from, int keep) {
#ifdef SYS_close_range
    if (keep > from) {
        syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0u);
    }
    if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) {
        return;
    }
#endif
    const long max = sysconf(_SC_OPEN_MAX);
    for (int fd = from; fd < (max > 0 ? max : 65536); ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

void WriteError(int fd, int error) {
    const ssize_t written = write(fd, &error, sizeof error);
    (void)written;
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 bool /*showWindow*/) {
    if (program.empty()) {
        return ENOENT;
    }
    // The argument vector is built before forking: nothing may allocate in the child.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes
    // it (close-on-exec) without a word.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    const pid_t child = fork();
    if (child < 0) {
        return errno;
    }
    if (child == 0) {
        // The intermediate child: starts the program and leaves at once, so the program
        // is adopted by init and never becomes our zombie.
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            WriteError(fds[1], errno);
            _exit(127);
        }
        if (grandchild > 0) {
            _exit(0);
        }
        setsid();
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
            signal(sig, SIG_DFL);
        }
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull >= 0) {
            dup2(devNull, 0);
        }
        CloseDescriptorsFrom(3, fds[1]);
        if (std::strchr(program.c_str(), '/') != nullptr) {
            execv(program.c_str(), argv.data());
        } else {
            execvp(program.c_str(), argv.data());
        }
        WriteError(fds[1], errno);
        _exit(127);
    }
    writeEnd.Reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(readEnd.Get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        return error != 0 ? error : ECHILD;
    }
    return 0;
}

}  // namespace platform
