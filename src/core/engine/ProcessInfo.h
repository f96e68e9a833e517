#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Facts about one process, read on demand from the system each time LoadFacts is called;
// nothing is cached between requests.
class ProcessInfo {
public:
    // One module of the process other than its executable.
    struct Module {
        std::string name;
        std::string path;
        uint64_t baseAddress = 0;
        uint64_t baseSize = 0;
        uint32_t processId = 0;
    };

    explicit ProcessInfo(uint32_t pid) : pid_(pid) {}

    // Reads the facts. With stopAtExecutable only the executable's path is gathered, not
    // the modules. Returns 0 when the system's process list could be read, whether or not
    // the PID was in it (a missing process leaves every fact empty), otherwise the
    // system's error code with no field changed.
    uint32_t LoadFacts(bool stopAtExecutable);

    // Ends the process at once: the process whose facts were loaded, or, when none were,
    // the one that has the PID now. Never a process that took the PID over after the
    // facts were read. 0 on success, otherwise the system's error code (ESRCH: gone).
    uint32_t EndProcess();

    uint32_t Pid() const { return pid_; }
    // The executable's file name in its safe display form (SafeHostName): what lists,
    // logs, rules and reports use.
    const std::string& Name() const { return name_; }
    // The file name exactly as the system gave it.
    const std::string& RawName() const { return rawName_; }
    const std::string& Path() const { return path_; }
    uint32_t PriorityClass() const { return priorityClass_; }
    uint32_t ThreadCount() const { return threadCount_; }
    uint32_t ParentPid() const { return parentPid_; }
    // File times: 100-nanosecond units, the creation time since 1601-01-01 UTC.
    uint64_t CreationTime() const { return creationTime_; }
    uint64_t KernelTime() const { return kernelTime_; }
    uint64_t UserTime() const { return userTime_; }
    bool TimesValid() const { return timesValid_; }
    // With the PID, names this one process (see platform::ProcessFacts); 0 until loaded.
    uint64_t StartTime() const { return startTime_; }
    const std::vector<Module>& Modules() const { return modules_; }

private:
    std::vector<Module> modules_;
    uint32_t pid_;
    std::string name_;
    std::string rawName_;
    std::string path_;
    uint32_t priorityClass_ = 0;
    uint32_t threadCount_ = 0;
    uint32_t parentPid_ = 0;
    uint64_t creationTime_ = 0;
    uint64_t kernelTime_ = 0;
    uint64_t userTime_ = 0;
    bool timesValid_ = false;
    uint64_t startTime_ = 0;
};
