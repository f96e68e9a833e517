/*
 * Runs lookups against the country data the program ships in the data folder of the source tree.
 * One CountryDatabase is loaded once and shared by every case. The cases compare well-known
 * addresses with their countries and check that special-purpose addresses get no code. They also
 * check that each listed code has a name and a flag image, and that the shipped .tbl tables equal
 * what CountryTable builds from the range files. The last case walks the raw range files byte by
 * byte and asks the database for both ends of every prefix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/engine/EndpointText.h"
#include "core/resolve/CountryDatabase.h"
#include "core/resolve/CountryTable.h"

namespace {

// Ends in a slash so file names can be appended directly.
const std::string kData = std::string(RV_SOURCE_DIR) + "/data/";

// Loads the code list first, then the IPv4 ranges, then the IPv6 prefixes, all from one folder.
void Load(CountryDatabase& d, const std::string& folder) {
    d.LoadCountryCodes(folder + "Countries.dat");
    d.LoadIpv4Ranges(folder + "GeoBase.dat");
    d.LoadIpv6Prefixes(folder + "GeoBase6.dat");
}

// The files the program ships, loaded once for all cases.
const CountryDatabase& Shipped() {
    static CountryDatabase db;
    // The comma expression runs Load while the static is first initialised, so later calls reuse
    // the filled database instead of reading the files again.
    static const bool loaded = (Load(db, kData), true);
    EXPECT_TRUE(loaded);
    return db;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes at the offset with memcpy, so the offset needs no alignment; the caller keeps
// at + 4 within the data.
int32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return static_cast<int32_t>(v);
}

IpAddress Parse(const char* text) {
    IpAddress a;
    // A literal that fails to parse fails the test but still returns the default address, so the
    // loop goes on.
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
        // The shipped name only has to contain the expected words, so a longer official name still
        // passes.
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
        // Private, loopback, shared, link-local, multicast and documentation addresses of both
        // families must all give an empty code.
        EXPECT_EQ(Shipped().CountryCode(Parse(text)), "") << text;
    }
}

TEST(CountryData, EveryCodeHasANameAndAFlag) {
    const CountryDatabase& db = Shipped();
    // Requires at least 249 codes, each exactly two characters long with a non-empty name.
    EXPECT_GE(db.Countries().size(), 249u);
    for (const auto& [code, name] : db.Countries()) {
        EXPECT_EQ(code.size(), 2u) << code;
        EXPECT_FALSE(name.empty()) << code;
        // Flag files are named by the lowercase code, so "US" looks for flags/us.svg.
        std::string file = code;
        for (char& c : file) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(
            std::filesystem::exists(std::string(RV_SOURCE_DIR) + "/data/flags/" + file + ".svg"))
            << code;
    }
}

// The tables shipped beside the range files are the ones the loader makes from those
// files itself (so mapping them answers exactly as reading the range files does), and the
// program maps them.
TEST(CountryData, ShippedTablesAreTheOnesTheRangeFilesGive) {
    const std::vector<uint8_t> v4 = ReadFile(kData + "GeoBase.dat");
    const std::vector<uint8_t> v6 = ReadFile(kData + "GeoBase6.dat");
    std::vector<uint8_t> built;
    // The table built in memory must match the shipped file byte for byte; the stream message
    // names the tool that rewrites the shipped tables.
    ASSERT_TRUE(CountryTable::FromIpv4Ranges(v4.data(), v4.size(), built));
    EXPECT_TRUE(built == ReadFile(kData + "GeoBase.tbl")) << "run tools/gen-country-data --tables";
    CountryTable::FromIpv6Prefixes(v6.data(), v6.size(), built);
    EXPECT_TRUE(built == ReadFile(kData + "GeoBase6.tbl")) << "run tools/gen-country-data --tables";
    // These show that the shared database took its tables from the .tbl files rather than building
    // them from the range files.
    EXPECT_TRUE(Shipped().Ipv4FromTableFile());
    EXPECT_TRUE(Shipped().Ipv6FromTableFile());
}

// The shipped ranges are disjoint, so the first and the last address of every prefix of
// the range files answer that prefix's code.
TEST(CountryData, EveryShippedRangeAnswersItsCode) {
    const CountryDatabase& db = Shipped();
    const std::vector<uint8_t> v4 = ReadFile(kData + "GeoBase.dat");
    size_t checked = 0;
    // The IPv4 file starts with a format byte and a width byte. Each record then holds a
    // two-letter code, a 32-bit count, and that many ranges of a 4-byte network and a 1-byte
    // prefix length, five bytes each.
    for (size_t at = 2; at + 6 <= v4.size();) {
        const std::string code(v4.begin() + static_cast<long>(at),
                               v4.begin() + static_cast<long>(at) + 2);
        const int32_t n = Le32(v4, at + 2);
        at += 6;
        for (int32_t k = 0; k < n; ++k, at += 5) {
            const uint32_t first = static_cast<uint32_t>(Le32(v4, at));
            const uint32_t last = first | (v4[at + 4] == 32 ? 0u : ~0u >> v4[at + 4]);
            for (uint32_t a : {first, last}) {
                // Splits the value most significant byte first, the order in which an address is
                // written.
                const uint8_t b[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                      static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
                ASSERT_EQ(db.CountryCode(IpAddress::V4(b)), code) << a;
            }
            ++checked;
        }
    }
    const std::vector<uint8_t> v6 = ReadFile(kData + "GeoBase6.dat");
    // The IPv6 file has only a format byte up front. After each record header, a prefix is a
    // length byte followed by only the bytes that length covers.
    for (size_t at = 1; at + 6 <= v6.size();) {
        const std::string code(v6.begin() + static_cast<long>(at),
                               v6.begin() + static_cast<long>(at) + 2);
        const int32_t n = Le32(v6, at + 2);
        at += 6;
        for (int32_t k = 0; k < n; ++k) {
            const int length = v6[at];
            uint8_t first[16] = {};
            // (length + 7) / 8 rounds up to whole bytes: a /48 reads 6 bytes and a /33 reads 5,
            // and the rest of first stays zero.
            std::memcpy(first, v6.data() + at + 1, static_cast<size_t>(length + 7) / 8);
            at += 1 + static_cast<size_t>(length + 7) / 8;
            uint8_t last[16];
            for (int i = 0; i < 16; ++i) {
                // bits is how many bits of byte i lie inside the prefix. A value of 8 keeps the
                // byte and 0 turns it into 0xFF. For a /33, byte 4 gets 1, so it is ORed with
                // 0x7F.
                const int bits = std::clamp(length - 8 * i, 0, 8);
                last[i] = static_cast<uint8_t>(first[i] | (0xFFu >> bits));
            }
            ASSERT_EQ(db.CountryCode(IpAddress::V6(first)), code) << k;
            ASSERT_EQ(db.CountryCode(IpAddress::V6(last)), code) << k;
            ++checked;
        }
    }
    // Counts both files together, so a short or unread file drops the count below this floor.
    EXPECT_GT(checked, 900000u);
}

}  // namespace
