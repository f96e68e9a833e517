#pragma once

#include <cstdint>

namespace platform {

// The rights an operation may need beyond those of a normal user.
enum class Capability {
    CloseConnection,  // removing another socket's connection (on Linux CAP_NET_ADMIN)
    KillAnyProcess,   // ending another user's process (on Linux CAP_KILL)
};

// True when the running process holds the right now (on Linux in its effective set).
bool HasCapability(Capability capability);

// True when the running process may end the process pid without KillAnyProcess: it
// belongs to the same user. False for a process that is gone.
bool MaySignalAsUser(uint32_t pid);

// The running process's own PID.
uint32_t CurrentProcessId();

}  // namespace platform
