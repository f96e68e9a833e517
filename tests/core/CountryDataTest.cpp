#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/EndpointText.h"
#include "core/resolve/CountryDatabase.h"

namespace {

// The files the program ships, loaded once for all cases.
const CountryDatabase& Shipped() {
    static const CountryDatabase db = [] {
        CountryDatabase d;
        const std::string data = std::string(RV_SOURCE_DIR) + "/data/";
        d.LoadCountryCodes(data + "Countries.dat");
        d.LoadIpv4Ranges(data + "GeoBase.dat");
        d.LoadIpv6Prefixes(data + "GeoBase6.dat");
        return d;
    }();
    return db;
}

IpAddress Parse(const char* text) {
    IpAddress a;
    EXPECT_TRUE(ParseAddress(text, a)) << text;
    return a;
}

TEST(CountryData, WellKnownAddressesOnEveryContinent) {
    struct Case {
        const char* address;
        const char* code;
        const char* name;
    };
    const Case cases[] = {
        {"193.0.6.139", "NL", "Netherlands"},  // RIPE NCC
        {"81.169.145.1", "DE", "Germany"},
        {"212.58.224.1", "GB", "United Kingdom"},
        {"130.237.1.1", "SE", "Sweden"},
        {"8.8.8.8", "US", "United States"},
        {"200.160.2.3", "BR", "Brazil"},  // NIC.br
        {"190.210.1.1", "AR", "Argentina"},
        {"41.0.0.1", "ZA", "South Africa"},
        {"197.1.1.1", "TN", "Tunisia"},
        {"202.12.27.33", "JP", "Japan"},  // M root server
        {"210.5.5.5", "CN", "China"},
        {"203.0.178.191", "AU", "Australia"},      // APNIC
        {"2001:67c:2e8::1", "NL", "Netherlands"},  // RIPE NCC
        {"2001:4860:4860::8888", "US", "United States"},
        {"2a00:1450::1", "IE", "Ireland"},
        {"2001:12ff::1", "BR", "Brazil"},
        {"2801:80::1", "BR", "Brazil"},
        {"2001:43f8::1", "TZ", "Tanzania"},
        {"2404:6800::1", "AU", "Australia"},
    };
    const CountryDatabase& db = Shipped();
    ASSERT_TRUE(db.IsLoaded());
    for (const Case& c : cases) {
        const IpAddress a = Parse(c.address);
        EXPECT_EQ(db.CountryCode(a), c.code) << c.address;
        const std::string* name = db.CountryName(c.code);
        ASSERT_NE(name, nullptr) << c.code;
        EXPECT_NE(name->find(c.name), std::string::npos) << *name;
    }
}

TEST(CountryData, SpecialPurposeAddressesHaveNoCountry) {
    for (const char* text :
         {"10.1.2.3", "192.168.1.1", "172.16.0.1", "127.0.0.1", "100.64.0.1", "169.254.1.1",
          "224.0.0.1", "192.0.2.1", "::1", "fe80::1", "fc00::1", "2001:db8::1", "ff02::1"}) {
        EXPECT_EQ(Shipped().CountryCode(Parse(text)), "") << text;
    }
}

TEST(CountryData, EveryCodeHasANameAndAFlag) {
    const CountryDatabase& db = Shipped();
    EXPECT_GE(db.Countries().size(), 249u);
    for (const auto& [code, name] : db.Countries()) {
        EXPECT_EQ(code.size(), 2u) << code;
        EXPECT_FALSE(name.empty()) << code;
        std::string file = code;
        for (char& c : file) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(
            std::filesystem::exists(std::string(RV_SOURCE_DIR) + "/data/flags/" + file + ".svg"))
            << code;
    }
}

}  // namespace
