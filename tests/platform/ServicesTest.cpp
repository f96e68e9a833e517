/*
 * Checks platform::ServiceName against the C library's per-port getservbyport_r for every TCP and
 * UDP port. It also checks that the protocol name matches in any case, and that unknown or empty
 * protocols give an empty name.
 */
#include "platform/Services.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The system's own answer for one port, asked the slow way.
std::string SystemServiceName(uint16_t portNet, const char* proto) {
    std::vector<char> buffer(4096);
    servent entry{};
    servent* result = nullptr;
    // A failing lookup, a missing entry and a nameless entry all map to the empty string, which
    // ServiceName must also return for unnamed ports.
    if (getservbyport_r(portNet, proto, &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->s_name == nullptr) {
        return {};
    }
    return result->s_name;
}

TEST(Services, TableAgreesWithPerPortLookupsOverTheWholePortRange) {
    int named = 0;
    for (uint32_t port = 0; port <= 65535; ++port) {
        // Ports are passed to both lookups in network byte order.
        const auto net = htons(static_cast<uint16_t>(port));
        for (const char* proto : {"tcp", "udp"}) {
            const std::string expected = SystemServiceName(net, proto);
            ASSERT_EQ(platform::ServiceName(net, proto), expected) << proto << " " << port;
            named += expected.empty() ? 0 : 1;
        }
    }
    if (named == 0) {
        GTEST_SKIP() << "this system has no service database";
    }
}

TEST(Services, ProtocolNameInAnyCaseAndUnknownProtocols) {
    const auto http = htons(80);
    const std::string lower = platform::ServiceName(http, "tcp");
    EXPECT_EQ(platform::ServiceName(http, "TCP"), lower);
    EXPECT_EQ(platform::ServiceName(http, "Tcp"), lower);
    EXPECT_EQ(platform::ServiceName(http, "icmp"), "");
    EXPECT_EQ(platform::ServiceName(http, ""), "");
}

}  // namespace
