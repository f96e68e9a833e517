// windows.h first: the other system headers use its types.
#include <windows.h>

#include <tlhelp32.h>

#include <cerrno>

#include "platform/ProcessFacts.h"
#include "platform/windows/TokenRights.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

// A FILETIME's two halves as one 64-bit count of 100-nanosecond ticks.
uint64_t Ticks(const FILETIME& time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::string FileName(const std::string& path) {
    // Either separator counts, so both C:\a\b.exe and C:/a/b.exe give b.exe.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The creation time names one process: a PID reused later has a later one.
bool CreationTime(HANDLE process, uint64_t& creation, uint64_t& kernel, uint64_t& user) {
    // The exit time is read only because the call requires it.
    FILETIME created{}, exited{}, kernelTime{}, userTime{};
    if (!GetProcessTimes(process, &created, &exited, &kernelTime, &userTime)) {
        return false;
    }
    creation = Ticks(created);
    kernel = Ticks(kernelTime);
    user = Ticks(userTime);
    return true;
}

bool StillRunning(HANDLE process) {
    DWORD code = 0;
    // Any exit code other than STILL_ACTIVE, or a failed call, counts as ended.
    return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

void ReadModules(uint32_t pid, const std::string& executable, ProcessFacts& out) {
    // The two flags together take in both 64-bit and 32-bit modules of the process.
    win::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid));
    if (!snapshot) {
        return;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.Get(), &entry); more;
         more = Module32NextW(snapshot.Get(), &entry)) {
        ModuleFile module;
        module.path = win::Narrow(entry.szExePath);
        // The executable appears in its own module list and is left out by matching its path.
        if (module.path == executable) {
            continue;
        }
        module.name = win::Narrow(entry.szModule);
        module.baseAddress = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
        module.baseSize = entry.modBaseSize;
        out.modules.push_back(std::move(module));
    }
}

}  // namespace

int ReadProcessFacts(uint32_t pid, bool withModules, ProcessFacts& out) {
    // out is reset first, so no field from an earlier call survives.
    out = ProcessFacts{};
    // The system-wide process list gives the name, thread count and parent even for processes that
    // can't be opened.
    win::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return win::ErrnoFrom(GetLastError());
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == pid) {
            out.found = true;
            out.name = win::Narrow(entry.szExeFile);
            out.threadCount = entry.cntThreads;
            out.parentPid = entry.th32ParentProcessID;
            break;
        }
    }
    if (!out.found) {
        // An unknown PID is not an error: found stays false and 0 is returned.
        return 0;
    }
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return 0;  // another user's or a protected process: its name is all we see
    }
    wchar_t image[32768];
    DWORD length = static_cast<DWORD>(std::size(image));
    // On success, length is the number of characters written, without the null.
    if (QueryFullProcessImageNameW(process.Get(), 0, image, &length)) {
        out.path = win::Narrow(std::wstring_view(image, length));
        // The last part of the full path replaces the shorter name from the snapshot.
        out.name = FileName(out.path);
    }
    out.priorityClass = GetPriorityClass(process.Get());
    out.timesValid = CreationTime(process.Get(), out.creationTime, out.kernelTime, out.userTime);
    // startTime stays zero when the times can't be read, and KillProcess refuses a zero start
    // time.
    out.startTime = out.timesValid ? out.creationTime : 0;
    if (withModules) {
        ReadModules(pid, out.path, out);
    }
    return 0;
}

// Returns 0 for a process that can't be opened, has exited or whose times can't be read; otherwise
// its creation time, the value KillProcess checks against.
uint64_t ProcessStartTime(uint32_t pid) {
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    uint64_t creation = 0, kernel = 0, user = 0;
    if (!process || !StillRunning(process.Get()) ||
        !CreationTime(process.Get(), creation, kernel, user)) {
        return 0;
    }
    return creation;
}

int KillProcess(uint32_t pid, uint64_t startTime) {
    // The idle process, the System process and ourselves are never ended from here.
    if (pid == 0 || pid == 4 || pid == GetCurrentProcessId()) {
        return EPERM;
    }
    // Without a start time the process can't be matched, so it is reported as missing.
    if (startTime == 0) {
        return ESRCH;
    }
    win::Handle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        const DWORD error = GetLastError();
        // Access denied means the process exists but may not be ended; any other failure is taken
        // as no such process.
        return error == ERROR_ACCESS_DENIED ? EPERM : ESRCH;
    }
    uint64_t creation = 0, kernel = 0, user = 0;
    if (!StillRunning(process.Get()) || !CreationTime(process.Get(), creation, kernel, user) ||
        creation != startTime) {
        return ESRCH;
    }
    // The ended process gets exit code 1.
    if (!TerminateProcess(process.Get(), 1)) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? EPERM : win::ErrnoFrom(error);
    }
    return 0;
}

bool ProcessOwner(uint32_t pid, uint32_t& uid) {
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    std::string sid;
    if (!process || !win::ProcessUserSid(process.Get(), sid)) {
        return false;
    }
    // The account's relative id (the last part of its SID) stands for the user id.
    const PSID user = const_cast<char*>(sid.data());
    const UCHAR parts = *GetSidSubAuthorityCount(user);
    // A SID with no sub-authorities gives uid 0.
    uid = parts == 0 ? 0 : *GetSidSubAuthority(user, parts - 1u);
    return true;
}

}  // namespace platform
