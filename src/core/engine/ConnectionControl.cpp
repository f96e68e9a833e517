#include "core/engine/ConnectionControl.h"

#include "platform/ProcessFacts.h"

platform::CloseResult CloseConnection(const ConnectionEntry& entry) {
    static const auto closer = platform::CreateConnectionCloser();
    return CloseConnection(entry, *closer);
}

platform::CloseResult CloseConnection(const ConnectionEntry& entry,
                                      platform::IConnectionCloser& closer) {
    if (!entry.IsTcp()) {
        return platform::CloseResult::NotFound;
    }
    return closer.CloseTcp(entry.localAddr.IsV6(), entry.localAddr.bytes, entry.localPort,
                           entry.remoteAddr.bytes, entry.remotePort);
}

uint32_t TerminateOwner(const ConnectionEntry& entry) {
    return static_cast<uint32_t>(platform::KillProcess(entry.pid, entry.processStartTime));
}
