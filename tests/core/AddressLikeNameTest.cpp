// Reverse lookups are answered by whoever controls the reverse zone. A name that reads
// as an address must never stand in for the real address.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "TestAddress.h"
#include "core/engine/EndpointText.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/HostNameText.h"

namespace {

TEST(LooksLikeAddress, TellsAddressesFromNames) {
    struct Case {
        const char* name;
        bool address;
    };
    const Case cases[] = {
        {"8.8.8.8", true},
        {"203.0.113.12", true},
        {"::1", true},
        {"2001:db8::1", true},
        {"::ffff:192.0.2.1", true},
        {"fe80::1%eth0", true},
        {"8.8.8.8.", true},  // the absolute form reads the same
        {"[::1]", true},
        {" 8.8.8.8 ", true},
        {"dns.google", false},
        {"12.113.0.203.in-addr.arpa", false},
        {"8.8.8.8.example", false},
        {"1.2.3", false},
        {"1.2.3.256", false},
        {"cafe", false},
        {"beef.example", false},
        {"", false},
        {".", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LooksLikeAddress(c.name), c.address) << '"' << c.name << '"';
    }
}

// The real addresses of the rows, and what a hostile reverse zone answers for them.
struct SpoofCase {
    const char* what;
    IpAddress address;
    std::string answer;
};

void PrintTo(const SpoofCase& c, std::ostream* os) {
    *os << c.what << ": " << AddressText(c.address) << " answered as " << c.answer;
}

class AddressLikeNameTest : public ::testing::TestWithParam<SpoofCase> {};

TEST_P(AddressLikeNameTest, AddressIsShownInsteadOfTheAnswer) {
    const SpoofCase& c = GetParam();
    int lookups = 0;
    CQuorHostCache cache([&](const IpAddress&) -> std::optional<std::string> {
        ++lookups;
        return c.answer;
    });
    const std::string real = AddressText(c.address);

    std::string name;
    // Counts as a failed lookup: the console leaves such a host field empty.
    EXPECT_FALSE(cache.ResolveName(c.address, name));
    EXPECT_EQ(name, real);
    {
        Quor::SingleLock lock(cache);
        EXPECT_EQ(cache.Lookup(c.address), real);
        EXPECT_EQ(cache.LookupRaw(c.address), real);
    }
    // Stored like any failure: not asked again.
    EXPECT_TRUE(cache.ResolveName(c.address, name));
    EXPECT_EQ(name, real);
    EXPECT_EQ(lookups, 1);

    // Whoever inserts directly gets the same treatment.
    CQuorHostCache direct([](const IpAddress&) { return std::optional<std::string>(); });
    Quor::SingleLock lock(direct);
    direct.Insert(c.address, c.answer);
    EXPECT_EQ(direct.Lookup(c.address), real);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AddressLikeNameTest,
    ::testing::Values(
        SpoofCase{"v4 as another v4", IpAddress::V4(203, 0, 113, 12), "8.8.8.8"},
        SpoofCase{"v4 as loopback v6", IpAddress::V4(203, 0, 113, 12), "::1"},
        SpoofCase{"v4 as absolute form", IpAddress::V4(203, 0, 113, 12), "8.8.8.8."},
        SpoofCase{"v6 as v4", V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                  "10.0.0.1"},
        SpoofCase{"v6 as bracketed v6", V6({0x20, 0x01, 0x0d, 0xb8, 0, 1}), "[2001:db8::2]"}),
    [](const ::testing::TestParamInfo<SpoofCase>& param) {
        std::string name = param.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(AddressLikeName, RealNamesStillPass) {
    const IpAddress a = IpAddress::V4(203, 0, 113, 12);
    CQuorHostCache cache(
        [](const IpAddress&) { return std::optional<std::string>("host-8.8.8.8.example"); });
    std::string name;
    EXPECT_TRUE(cache.ResolveName(a, name));
    EXPECT_EQ(name, "host-8.8.8.8.example");
}

}  // namespace
