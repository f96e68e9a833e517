#include "core/resolve/CountryLookupAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/EndpointText.h"

namespace {

IpAddress Parse(const std::string& text) {
    IpAddress address;
    EXPECT_TRUE(ParseAddress(text, address)) << text;
    return address;
}

}  // namespace

// Only an IPv4-mapped IPv6 address is looked up by its embedded IPv4 address.
TEST(CountryLookupAddress, MappedAddressesUseTheirIpv4Address) {
    struct Case {
        const char* address;
        const char* lookedUp;
    };
    const Case cases[] = {
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"::ffff:192.0.2.200", "192.0.2.200"},
        {"::ffff:0.0.0.0", "0.0.0.0"},
        {"10.1.2.3", "10.1.2.3"},
        {"2001:db8::1", "2001:db8::1"},
        {"::10.1.2.3", "::a01:203"},              // IPv4-compatible: not mapped
        {"::fffe:10.1.2.3", "::fffe:a01:203"},    // one bit off the mapped prefix
        {"1::ffff:10.1.2.3", "1::ffff:a01:203"},  // a mapped tail after other bits
        {"2002:c000:201::c000:201", "2002:c000:201::c000:201"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressText(CountryLookupAddress(Parse(c.address))), c.lookedUp) << c.address;
    }
    // The address text itself stays IPv6.
    EXPECT_EQ(AddressText(Parse("::ffff:10.1.2.3")), "::ffff:a01:203");
}
