/*
 * Acts on a listed entry: it closes a TCP connection through a platform closer after IsClosable
 * approves it, or ends the owning process, checked against the recorded start time.
 */
#include "core/engine/ConnectionControl.h"

#include "platform/ProcessFacts.h"

platform::CloseResult CloseConnection(const ConnectionEntry& entry) {
    // The closer is made on the first call and shared by every later call.
    static const auto closer = platform::CreateConnectionCloser();
    return CloseConnection(entry, *closer);
}

platform::CloseResult CloseConnection(const ConnectionEntry& entry,
                                      platform::IConnectionCloser& closer) {
    if (!IsClosable(entry)) {
        return platform::CloseResult::NotFound;
    }
    return closer.CloseTcp(entry.localAddr.IsV6(), entry.localAddr.bytes, entry.localPort,
                           entry.remoteAddr.bytes, entry.remotePort, entry.cookie);
}

bool IsClosable(const ConnectionEntry& entry) {
    // State 0 is what the manager gives a gone entry, and remote port 0 marks an endpoint with no
    // peer.
    return entry.IsTcp() && entry.status != ConnectionEntry::kClosed && entry.state != 0 &&
           entry.state != platform::kStateClosed && entry.state != platform::kStateListen &&
           entry.state != platform::kStateTimeWait && entry.state != platform::kStateDeleteTcb &&
           entry.remotePort != 0;
}

uint32_t TerminateOwner(const ConnectionEntry& entry) {
    // Passing the start time lets KillProcess refuse a PID that now belongs to another process.
    return static_cast<uint32_t>(platform::KillProcess(entry.pid, entry.processStartTime));
}
