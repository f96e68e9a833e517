/*
 * Answers permission questions for this process: whether a capability is in the effective set
 * reported by capget, and whether a process's owner from /proc equals the real or effective user.
 */
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Privileges.h"
#include "platform/ProcessFacts.h"

namespace platform {

bool HasCapability(Capability capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // CloseConnection maps to CAP_NET_ADMIN and any other value to CAP_KILL. bit / 32 picks the
    // 32-bit word and bit % 32 the bit within it.
    const unsigned bit = capability == Capability::CloseConnection ? CAP_NET_ADMIN : CAP_KILL;
    return (data[bit / 32].effective & (1u << (bit % 32))) != 0;
}

bool MaySignalAsUser(uint32_t pid) {
    uint32_t owner = 0;
    if (!ProcessOwner(pid, owner)) {
        return false;
    }
    return owner == ::getuid() || owner == ::geteuid();
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

}  // namespace platform
