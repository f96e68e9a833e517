#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/ConnectionCloser.h"
#include "platform/windows/SetTcpEntryResult.h"

namespace platform {

namespace {

// SetTcpEntry with the state DELETE_TCB removes an IPv4 connection and sends its peer a
// reset; it needs an elevated process. The system offers no such call for IPv6
// connections: those are reported NotSupported.
class ConnectionCloserWindows final : public IConnectionCloser {
public:
    CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr, uint16_t localPort,
                         const std::array<uint8_t, 16>& remoteAddr, uint16_t remotePort) override {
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
        return CloseResultOfSetTcpEntry(SetTcpEntry(&row));
    }
};

}  // namespace

std::unique_ptr<IConnectionCloser> CreateConnectionCloser() {
    return std::make_unique<ConnectionCloserWindows>();
}

}  // namespace platform
