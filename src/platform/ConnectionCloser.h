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

// Removes TCP connections, IPv4 and IPv6, given by their four endpoint values.
class IConnectionCloser {
public:
    virtual ~IConnectionCloser() = default;

    // Addresses and ports in network byte order; an IPv4 address in the first four bytes.
    virtual CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr,
                                 uint16_t localPort, const std::array<uint8_t, 16>& remoteAddr,
                                 uint16_t remotePort) = 0;
};

// The system's closer.
std::unique_ptr<IConnectionCloser> CreateConnectionCloser();

}  // namespace platform
