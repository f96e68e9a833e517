#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/ConnectionTables.h"
#include "platform/linux/SockDiag.h"

namespace platform::linux_impl {

// The sockets of the network namespaces other than this process's (containers' own, which
// the host's dump does not hold). Each namespace some process lives in is read once:
// through a diagnostics socket made inside it (kept, one per namespace; making it needs
// CAP_SYS_ADMIN), else through the /proc/PID/net tables of a process inside, where those
// can be read. A protocol that a namespace's own counters say it holds no socket of is not
// dumped there. One caller at a time.
class NamespaceTables {
public:
    NamespaceTables();

    // Replaces `out`'s tables with the rows of every foreign namespace, each carrying its
    // namespace's number, and no owners. Namespaces no process lives in any more are
    // forgotten with their sockets.
    void Read(TableSnapshot& out);
    // Foreign namespaces seen by the last Read.
    size_t Count() const { return spaces_.size(); }
    // The namespace of a process (its inode number), 0 when it cannot be read.
    static uint32_t NamespaceOf(uint32_t pid);

private:
    struct Space {
        uint32_t pid = 0;  // a process inside, as of the last Read
        std::unique_ptr<SockDiag> diag;
        bool seen = false;
    };
    void ReadSpace(uint32_t id, Space& space, TableSnapshot& out);

    uint32_t own_ = 0;
    bool mayEnter_ = true;  // cleared once entering a namespace is refused
    std::unordered_map<uint32_t, Space> spaces_;
};

}  // namespace platform::linux_impl
