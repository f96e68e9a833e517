#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A file mapped into a process (a shared library, a font, ...), as one module.
struct ModuleFile {
    std::string name;  // file name
    std::string path;  // full path
    uint64_t baseAddress = 0;
    uint64_t baseSize = 0;  // from the first to the end of the last mapping of the file
};

// Priority classes (the values the rest of the program shows and compares).
inline constexpr uint32_t kPriorityIdle = 0x40;
inline constexpr uint32_t kPriorityBelowNormal = 0x4000;
inline constexpr uint32_t kPriorityNormal = 0x20;
inline constexpr uint32_t kPriorityAboveNormal = 0x8000;
inline constexpr uint32_t kPriorityHigh = 0x80;
inline constexpr uint32_t kPriorityRealtime = 0x100;

struct ProcessFacts {
    bool found = false;  // the process exists
    std::string name;    // executable's file name, or the system's short name for it
    std::string path;    // executable's full path; empty when it cannot be read
    uint32_t threadCount = 0;
    uint32_t parentPid = 0;
    uint32_t priorityClass = 0;  // one of kPriority*; 0 when not read
    bool timesValid = false;
    uint64_t creationTime = 0;  // 100-nanosecond units since 1601-01-01 UTC
    uint64_t kernelTime = 0;    // 100-nanosecond units of CPU time
    uint64_t userTime = 0;
    // The system's stamp of the moment the process started (clock ticks since boot): with
    // the PID it names one process, so a PID that was reused meanwhile is told apart.
    uint64_t startTime = 0;
    std::vector<ModuleFile> modules;  // other than the executable, in load order
};

// Reads the facts of one process; modules only when withModules. Returns 0 when the
// system's process list could be read, whether or not the process was in it (see found),
// otherwise the system's error code. Facts the caller may not see stay empty.
int ReadProcessFacts(uint32_t pid, bool withModules, ProcessFacts& out);

// The start stamp of a running process (see ProcessFacts::startTime); 0 when it is gone.
uint64_t ProcessStartTime(uint32_t pid);

// Ends the process at once, but only when the process that now has the PID started at
// startTime. Returns 0; ESRCH when no such process runs (gone, a zombie, the PID reused,
// no start time known, or the number of a thread that is not its process's main thread);
// EPERM when the caller lacks the right, and always for PID 1, the calling process itself
// and kernel threads (which a signal does not end); otherwise the system's error code.
int KillProcess(uint32_t pid, uint64_t startTime);

// The user that owns a running process (its real user id); false when it is gone.
bool ProcessOwner(uint32_t pid, uint32_t& uid);

}  // namespace platform
