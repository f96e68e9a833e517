/*
 * Turns a raw IPv4 or IPv6 address into a host name with getnameinfo, giving nothing when no name
 * is found. `bytes` must hold 16 bytes for IPv6 or 4 for IPv4, copied unchanged into the address,
 * so they are taken in network order.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/ReverseLookup.h"

namespace platform {

std::optional<std::string> ReverseLookup(const uint8_t* bytes, bool ipv6) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        std::memcpy(&sa->sin6_addr, bytes, 16);
        length = sizeof(sockaddr_in6);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
        sa->sin_family = AF_INET;
        std::memcpy(&sa->sin_addr, bytes, 4);
        length = sizeof(sockaddr_in);
    }
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD: a missing record is a failure, never the numeric text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    // Makes sure the text ends within the buffer, even when the name filled it.
    host[sizeof host - 1] = '\0';
    return std::string(host);
}

}  // namespace platform
