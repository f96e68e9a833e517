/*
 * Reads one process's facts through the platform layer into the object and ends that process on
 * request. The start time LoadFacts stores is what EndProcess pairs with the PID, so loading first
 * pins the kill to the process that was read.
 */
#include "core/engine/ProcessInfo.h"

#include "core/resolve/HostNameText.h"
#include "platform/ProcessFacts.h"

uint32_t ProcessInfo::LoadFacts(bool stopAtExecutable) {
    platform::ProcessFacts facts;
    const int error = platform::ReadProcessFacts(pid_, !stopAtExecutable, facts);
    // An error returns before any field is written, so facts from an earlier call stay as they
    // were.
    if (error != 0) {
        return static_cast<uint32_t>(error);
    }
    // A PID absent from the list also returns before any field is written.
    if (!facts.found) {
        return 0;
    }
    // Anyone can name a program: the name gets the host names' safe form, so a
    // right-to-left override or a control character cannot disguise it.
    rawName_ = std::move(facts.name);
    name_ = SafeHostName(rawName_);
    path_ = std::move(facts.path);
    threadCount_ = facts.threadCount;
    parentPid_ = facts.parentPid;
    priorityClass_ = facts.priorityClass;
    timesValid_ = facts.timesValid;
    creationTime_ = facts.creationTime;
    kernelTime_ = facts.kernelTime;
    userTime_ = facts.userTime;
    startTime_ = facts.startTime;
    // Modules are rebuilt only when they were asked for, each stamped with this PID; otherwise the
    // earlier list stays.
    if (!stopAtExecutable) {
        modules_.clear();
        for (platform::ModuleFile& m : facts.modules) {
            modules_.push_back(
                Module{std::move(m.name), std::move(m.path), m.baseAddress, m.baseSize, pid_});
        }
    }
    return 0;
}

uint32_t ProcessInfo::EndProcess() {
    const uint64_t startTime = startTime_ != 0 ? startTime_ : platform::ProcessStartTime(pid_);
    return static_cast<uint32_t>(platform::KillProcess(pid_, startTime));
}
