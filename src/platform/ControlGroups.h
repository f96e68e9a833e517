#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The control groups (cgroup v2) that sockets and processes belong to, as paths below the
// hierarchy's root ("/system.slice/nginx.service"). Paths are raw bytes from the system;
// anyone may name groups under their own, so callers treat them as outside input.
//
// Threads: one caller at a time (the connection pipeline's thread). Nothing here blocks
// on a file that someone else controls: a group walk is bounded in directories and depth.
class IControlGroups {
public:
    virtual ~IControlGroups() = default;

    // True when a cgroup v2 hierarchy is mounted.
    virtual bool Available() const = 0;
    // Where it is mounted ("" when it is not): often /sys/fs/cgroup, on hybrid systems
    // e.g. /sys/fs/cgroup/unified.
    virtual std::string Root() const = 0;

    // The path of the group with this id (the inode number of its directory, as socket
    // dumps report it); "" when unknown. The first call walks the hierarchy once and keeps
    // what it saw; an id it did not see makes it walk again, but not more often than the
    // interval given at creation.
    virtual std::string PathOf(uint64_t id) = 0;
    // The group of a process, from its own record of it; "" when unknown.
    virtual std::string PathOfProcess(uint32_t pid) = 0;
    // The application id that a Flatpak sandbox records about the process (the "name" of
    // its [Application] section); "" when it has none or it cannot be read.
    virtual std::string FlatpakAppId(uint32_t pid) = 0;
};

// The system's control groups.
std::unique_ptr<IControlGroups> CreateControlGroups(
    std::chrono::milliseconds rewalkInterval = std::chrono::seconds(2));

}  // namespace platform
