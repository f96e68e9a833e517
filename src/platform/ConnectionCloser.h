#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

// What became of a request to close a connection.
enum class CloseResult {
    Closed,        // the system removed the connection; its peer sees a reset
    NotPermitted,  // the caller lacks the right (on Linux CAP_NET_ADMIN)
    NotSupported,  // the system cannot remove connections (kernel without socket destroy)
    NotFound,      // no such connection (already gone, or not TCP)
    Failed,        // any other refusal
};

// The text of a result, for traces and console output.
const char* CloseResultName(CloseResult result);

// Removes connected TCP sockets, IPv4 and IPv6, given by their four endpoint values and,
// where known, the socket's cookie. A close acts on that one connection or on nothing: a
// listener or a TIME_WAIT remain on the same endpoints is never touched (NotFound), and a
// cookie that names another socket than the one now on the endpoints gives NotFound too.
class IConnectionCloser {
public:
    virtual ~IConnectionCloser() = default;

    // Addresses and ports in network byte order; an IPv4 address in the first four bytes.
    // `cookie` is the socket's number from the table it was listed in, 0 when the caller
    // has none: the closer then looks the connection up in the system's table first.
    virtual CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr,
                                 uint16_t localPort, const std::array<uint8_t, 16>& remoteAddr,
                                 uint16_t remotePort, uint64_t cookie) = 0;
};

// The system's closer.
std::unique_ptr<IConnectionCloser> CreateConnectionCloser();

}  // namespace platform
