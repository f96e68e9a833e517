#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "platform/ConnectionTables.h"
#include "platform/ProcessFacts.h"
#include "platform/linux/ProcText.h"
#include "platform/linux/UniqueFd.h"

namespace platform {
namespace {

using linux_impl::ReadWholeFile;
using linux_impl::UniqueFd;

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ULL;
constexpr std::string_view kDeleted = " (deleted)";

// Reads a whole (small, /proc) file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& text) {
    return ReadWholeFile(path.c_str(), text);
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string FileName(std::string_view path) {
    if (path.ends_with(kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

uint32_t PriorityClass(long nice, long policy) {
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        return kPriorityRealtime;
    }
    if (policy == SCHED_IDLE || nice >= 15) {
        return kPriorityIdle;
    }
    if (nice >= 5) {
        return kPriorityBelowNormal;
    }
    if (nice > -5) {
        return kPriorityNormal;
    }
    if (nice > -15) {
        return kPriorityAboveNormal;
    }
    return kPriorityHigh;
}

uint64_t Nanoseconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t TicksTo100ns(uint64_t ticks) {
    const long hz = ::sysconf(_SC_CLK_TCK);
    return hz > 0 ? ticks * 10000000ULL / static_cast<uint64_t>(hz) : 0;
}

// /proc/<pid>/stat: "pid (comm) state ppid ...". comm may hold blanks and parentheses, so
// the fields start after the last ')'. Returns false when the text is not of that form.
bool ParseStat(const std::string& text, std::string& comm, ProcessFacts& out) {
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    comm = text.substr(open + 1, close - open - 1);
    // fields[n] holds field n + 3 of proc(5), starting with the state.
    std::string_view rest(text);
    rest.remove_prefix(close + 1);
    long long fields[40] = {};
    size_t count = 0;
    while (count < std::size(fields)) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        if (count > 0) {  // the state is a letter
            std::from_chars(rest.data(), rest.data() + end, fields[count]);
        }
        rest.remove_prefix(end);
        ++count;
    }
    if (count < 20) {
        return false;
    }
    auto field = [&](size_t n) { return fields[n - 3]; };
    out.parentPid = static_cast<uint32_t>(field(4));
    out.threadCount = static_cast<uint32_t>(field(20));
    out.priorityClass = PriorityClass(static_cast<long>(field(19)),
                                      count > 38 ? static_cast<long>(field(41)) : SCHED_OTHER);
    out.userTime = TicksTo100ns(static_cast<uint64_t>(field(14)));
    out.kernelTime = TicksTo100ns(static_cast<uint64_t>(field(15)));
    // The start time counts clock ticks since boot; boot is now less the time since boot.
    const uint64_t bootNs = Nanoseconds(CLOCK_REALTIME) - Nanoseconds(CLOCK_BOOTTIME);
    out.creationTime =
        bootNs / 100 + TicksTo100ns(static_cast<uint64_t>(field(22))) + kEpochDifference;
    out.timesValid = true;
    out.startTime = static_cast<uint64_t>(field(22));
    return true;
}

// Every file mapped into the process except the executable, once each, in load order: the
// kernel places each new mapping below the ones before it, so the order of descending
// addresses is the order of loading (the dynamic linker first).
void ReadModules(const std::string& mapsPath, const std::string& executable,
                 std::vector<ModuleFile>& modules) {
    std::string text;
    if (!ReadFile(mapsPath, text)) {
        return;
    }
    std::unordered_map<std::string_view, size_t> byPath;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t newline = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(std::min(newline + 1, rest.size()));
        // start-end perms offset dev inode path
        const size_t slash = line.find('/');
        const size_t dash = line.find('-');
        if (slash == std::string_view::npos || dash == std::string_view::npos || dash > slash) {
            continue;
        }
        const std::string_view path = line.substr(slash);
        if (path == executable) {
            continue;
        }
        uint64_t start = 0, end = 0;
        const size_t blank = line.find(' ');
        std::from_chars(line.data(), line.data() + dash, start, 16);
        std::from_chars(line.data() + dash + 1, line.data() + blank, end, 16);
        auto [it, inserted] = byPath.emplace(path, modules.size());
        if (inserted) {
            ModuleFile& m = modules.emplace_back();
            m.path = std::string(path);
            m.name = FileName(path);
            m.baseAddress = start;
        }
        ModuleFile& m = modules[it->second];
        if (end > m.baseAddress) {
            m.baseSize = std::max(m.baseSize, end - m.baseAddress);
        }
    }
    std::stable_sort(modules.begin(), modules.end(), [](const ModuleFile& a, const ModuleFile& b) {
        return a.baseAddress > b.baseAddress;
    });
}

}  // namespace

int ReadProcessFacts(uint32_t pid, bool withModules, ProcessFacts& out) {
    out = ProcessFacts{};
    if (::access("/proc/self/stat", R_OK) != 0) {
        return errno;  // no process list at all
    }
    if (pid == 0 || pid == kUnknownPid || pid > 0x7FFFFFFFu) {
        return 0;
    }
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string stat, comm;
    if (!ReadFile(dir + "stat", stat) || !ParseStat(stat, comm, out)) {
        out = ProcessFacts{};
        return 0;  // gone, or never there
    }
    out.found = true;
    out.path = ReadLink(dir + "exe");
    out.name = out.path.empty() ? comm : FileName(out.path);
    if (withModules) {
        ReadModules(dir + "maps", out.path, out.modules);
    }
    return 0;
}

uint64_t ProcessStartTime(uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        return 0;
    }
    std::string stat, comm;
    ProcessFacts facts;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", stat) ||
        !ParseStat(stat, comm, facts)) {
        return 0;
    }
    return facts.startTime;
}

namespace {

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// Why SIGKILL to `pid` would end nothing, as an error: ESRCH for a thread that is not a
// process's main thread (the signal would end its whole process) and for a zombie, which
// has ended already; EPERM for a kernel thread, which ignores the signal. 0 otherwise.
int WhyNotKillable(uint32_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string status, stat;
    if (!ReadFile(dir + "status", status) || !ReadFile(dir + "stat", stat)) {
        return ESRCH;
    }
    const size_t tgid = status.find("\nTgid:");
    uint32_t group = 0;
    if (tgid != std::string::npos) {
        const char* p = status.data() + tgid + 6;
        const char* end = status.data() + status.size();
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        std::from_chars(p, end, group);
    }
    if (group != pid) {
        return ESRCH;
    }
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return ESRCH;
    }
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x') {
        return ESRCH;
    }
    std::string_view rest = std::string_view(stat).substr(close + 2);
    for (int skip = 0; skip < 6; ++skip) {
        const size_t blank = rest.find(' ');
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    unsigned long flags = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), flags);
    return (flags & kKernelThreadFlag) != 0 ? EPERM : 0;
}

}  // namespace

int KillProcess(uint32_t pid, uint64_t startTime) {
    if (pid == 0 || pid > 0x7FFFFFFFu || startTime == 0) {
        return ESRCH;  // 0 and "no PID" must never reach kill(), which would signal groups
    }
    if (pid == 1 || pid == static_cast<uint32_t>(::getpid())) {
        return EPERM;
    }
    // The descriptor holds on to the process that has the PID now. If its start time is
    // the one asked for, the signal can only reach that process, even if it ends and the
    // PID is taken by another before the signal is sent.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!process.Valid() && errno != ENOSYS) {
        // EINVAL, or ENOENT on newer kernels: the PID is a thread of another process.
        return errno == EINVAL || errno == ENOENT ? ESRCH : errno;
    }
    if (ProcessStartTime(pid) != startTime) {
        return ESRCH;
    }
    if (const int error = WhyNotKillable(pid); error != 0) {
        return error;
    }
    const long sent = process.Valid()
                          ? ::syscall(SYS_pidfd_send_signal, process.Get(), SIGKILL, nullptr, 0)
                          : ::kill(static_cast<pid_t>(pid), SIGKILL);  // kernels before 5.3
    return sent == 0 ? 0 : errno;
}

bool ProcessOwner(uint32_t pid, uint32_t& uid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        return false;
    }
    std::string status;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/status", status)) {
        return false;
    }
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return false;
    }
    const char* p = status.data() + at + 5;
    const char* end = status.data() + status.size();
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    return std::from_chars(p, end, uid).ec == std::errc();
}

}  // namespace platform
