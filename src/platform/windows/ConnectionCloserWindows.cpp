#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/ConnectionCloser.h"
#include "platform/windows/IpHelperTables.h"
#include "platform/windows/SetTcpEntryResult.h"

namespace platform {

namespace {

// Whether the system's IPv4 table holds an open connection with these four values (not a
// TIME_WAIT remain; listeners are not in this table); true also
// when the table cannot be read, so that the close itself decides. A close is only tried
// on a connection the table shows: SetTcpEntry is not relied on to answer a missing one
// with an error (Wine's, for one, reports success).
bool Listed(const MIB_TCPROW& wanted) {
    std::vector<uint8_t> buffer;
    const DWORD result = win::ReadIpHelperTable(AF_INET, TCP_TABLE_BASIC_CONNECTIONS, buffer);
    if (result != NO_ERROR || buffer.size() < sizeof(DWORD)) {
        return true;
    }
    const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
    const size_t room = (buffer.size() - offsetof(MIB_TCPTABLE, table)) / sizeof(MIB_TCPROW);
    // Only the low two bytes of a port field carry the port.
    const auto port = [](DWORD field) { return field & 0xFFFFu; };
    for (size_t i = 0; i < std::min<size_t>(table->dwNumEntries, room); ++i) {
        const MIB_TCPROW& row = table->table[i];
        if (row.dwLocalAddr == wanted.dwLocalAddr && row.dwRemoteAddr == wanted.dwRemoteAddr &&
            port(row.dwLocalPort) == port(wanted.dwLocalPort) &&
            port(row.dwRemotePort) == port(wanted.dwRemotePort)) {
            // A TIME_WAIT remain has nothing left to close.
            return row.dwState != MIB_TCP_STATE_TIME_WAIT;
        }
    }
    return false;
}

// SetTcpEntry with the state DELETE_TCB removes an IPv4 connection and sends its peer a
// reset; it needs an elevated process. The system offers no such call for IPv6
// connections: those are reported NotSupported.
class ConnectionCloserWindows final : public IConnectionCloser {
public:
    // The system's tables carry no socket cookie: the four values, looked up among the
    // connections (never the listeners), are the identity here.
    CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr, uint16_t localPort,
                         const std::array<uint8_t, 16>& remoteAddr, uint16_t remotePort,
                         uint64_t /*cookie*/) override {
        if (ipv6) {
            return CloseResult::NotSupported;
        }
        MIB_TCPROW row{};
        row.dwState = MIB_TCP_STATE_DELETE_TCB;
        std::memcpy(&row.dwLocalAddr, localAddr.data(), 4);
        std::memcpy(&row.dwRemoteAddr, remoteAddr.data(), 4);
        // Ports in network order in the low two bytes, as the tables deliver them.
        std::memcpy(&row.dwLocalPort, &localPort, sizeof localPort);
        std::memcpy(&row.dwRemotePort, &remotePort, sizeof remotePort);
        if (!Listed(row)) {
            return CloseResult::NotFound;
        }
        return CloseResultOfSetTcpEntry(SetTcpEntry(&row));
    }
};

}  // namespace

std::unique_ptr<IConnectionCloser> CreateConnectionCloser() {
    return std::make_unique<ConnectionCloserWindows>();
}

}  // namespace platform
