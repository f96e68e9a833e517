#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "platform/ConnectionCloser.h"
#include "platform/linux/SockDiag.h"

namespace platform {

namespace {

// Closing goes through SOCK_DESTROY of sock_diag, which aborts the socket as if it had
// received a reset and sends one to the peer.
class ConnectionCloserLinux final : public IConnectionCloser {
public:
    CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr, uint16_t localPort,
                         const std::array<uint8_t, 16>& remoteAddr, uint16_t remotePort,
                         uint64_t cookie) override {
        SocketRow row;
        row.localAddr = localAddr;
        row.localPort = localPort;
        row.remoteAddr = remoteAddr;
        row.remotePort = remotePort;
        row.cookie = cookie;
        const int family = ipv6 ? AF_INET6 : AF_INET;
        std::lock_guard lock(mutex_);
        int e = 0;
        if (row.cookie == 0) {
            // The kernel's lookup by endpoints alone falls back to the listener of the
            // local port: the connection's own cookie is asked for first.
            e = diag_.FindConnectedTcp(family, row, row.cookie);
        }
        if (e == 0) {
            e = diag_.DestroyTcp(family, row);
        }
        switch (e) {
            case 0:
                return CloseResult::Closed;
            case EPERM:
            case EACCES:
                return CloseResult::NotPermitted;
            case EOPNOTSUPP:
            case EPROTONOSUPPORT:
                return CloseResult::NotSupported;
            case ENOENT:
            case ESTALE:  // the endpoints now hold another socket (or a listener)
                return CloseResult::NotFound;
            default:
                return CloseResult::Failed;
        }
    }

private:
    std::mutex mutex_;
    linux_impl::SockDiag diag_;
};

}  // namespace

std::unique_ptr<IConnectionCloser> CreateConnectionCloser() {
    return std::make_unique<ConnectionCloserLinux>();
}

}  // namespace platform
