/*
 * Looks up the host name of a raw IPv4 or IPv6 address through GetNameInfoW. It gives nullopt when
 * Winsock cannot start or the address has no name.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/ReverseLookup.h"
#include "platform/windows/WinSock.h"
#include "platform/windows/WinText.h"

namespace platform {

std::optional<std::string> ReverseLookup(const uint8_t* bytes, bool ipv6) {
    if (!win::EnsureWinsock()) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    int length = 0;
    if (ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        // `bytes` must hold 16 bytes (IPv6) or 4 bytes (IPv4) in network order; the port stays
        // zero.
        std::memcpy(&in6.sin6_addr, bytes, 16);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        std::memcpy(&in4.sin_addr, bytes, 4);
        length = sizeof in4;
    }
    wchar_t host[NI_MAXHOST];
    // NI_NAMEREQD turns "no name" into a failure instead of a numeric text, so the result is never
    // just the address printed back.
    if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&address), length, host,
                     static_cast<DWORD>(std::size(host)), nullptr, 0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return win::Narrow(host);
}

}  // namespace platform
