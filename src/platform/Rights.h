#pragma once

namespace platform {

// The rights of the running process that decide what it may see and do.
enum class Right {
    SeeAllOwners,      // read which process owns the sockets of other users
    CloseConnections,  // remove another socket's connection
    EndProcesses,      // end processes of other users
};

// True when the running process holds the right now (on Linux: the capability
// CAP_SYS_PTRACE, CAP_NET_ADMIN or CAP_KILL in its effective set).
bool HasRight(Right right);

// What grants the right on this system, for messages such as "needs %s": "root or
// CAP_NET_ADMIN" on Linux, an elevated process on Windows.
const char* RightGrantedBy(Right right);

}  // namespace platform
