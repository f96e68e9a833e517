/*
 * Checks AsnDatabase against the shipped AsnBase.dat, against a table made by the external data
 * tool, and against a small file built in the test. Each lookup goes through Find with an address
 * parsed from text and compares the AS number and organisation; an address in no range answers 0
 * and an empty name. Load either maps a .tbl file lying beside the .dat or builds the table itself
 * with Build, and FromTableFile tells which happened. Attach takes a built image plus the size and
 * hash of its source, and damaged sources or images must be refused or still answer within the
 * image.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "core/engine/EndpointText.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CountryTable.h"

namespace {

// Folder of the shipped data files, under the source tree root that the build passes in as
// RV_SOURCE_DIR.
const std::string kData = std::string(RV_SOURCE_DIR) + "/data/";

// Reads a whole file as bytes; a file that can't be opened gives an empty vector, which the
// comparisons below then fail on.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A literal that fails to parse fails the current test but still returns a default IpAddress, so
// the loop goes on to the other rows.
IpAddress Address(const char* text) {
    IpAddress a;
    EXPECT_TRUE(ParseAddress(text, a)) << text;
    return a;
}

// Addresses and the rows of the package's asn-ipv4.csv / asn-ipv6.csv that hold them.
struct Known {
    const char* address;
    uint32_t asn;
    const char* org;
};
// The rows with AS 0 and an empty name are private, loopback, link-local and documentation
// addresses that no range in the data covers.
const Known kKnown[] = {
    {"1.0.0.1", 13335, "Cloudflare, Inc."},  // 1.0.0.0,1.0.0.255
    {"8.8.8.8", 15169, "Google LLC"},        // 8.8.8.0,8.8.8.255
    {"9.9.9.9", 19281, "Quad9"},             // 9.9.9.0,9.9.9.255
    {"193.0.14.129", 25152,
     "Reseaux IP Europeens Network Coordination Centre (RIPE NCC)"},  // 193.0.14.0/22
    {"::ffff:8.8.8.8", 15169, "Google LLC"},                          // mapped: looked up as IPv4
    {"::ffff:1.0.0.1", 13335, "Cloudflare, Inc."},
    {"2001:4860:4860::8888", 15169, "Google LLC"},  // 2001:4860::/32
    {"2001:200::1", 2500, "WIDE Project"},          // 2001:200::-2001:200:1b9:ffff:…
    {"2620:fe::fe", 19281, "Quad9"},                // 2620:fe::/48
    {"2a00:1450:4001::1", 15169, "Google LLC"},
    // In no row.
    {"10.0.0.1", 0, ""},
    {"127.0.0.1", 0, ""},
    {"::ffff:10.0.0.1", 0, ""},
    {"fe80::1", 0, ""},
    {"2001:db8::1", 0, ""},
};

// Shared by both loading paths, so the mapped table and the self-built one must give the same
// answer for every row of kKnown.
void ExpectKnown(const AsnDatabase& db) {
    for (const Known& k : kKnown) {
        const AsnDatabase::Answer a = db.Find(Address(k.address));
        EXPECT_EQ(a.asn, k.asn) << k.address;
        EXPECT_EQ(a.org, k.org) << k.address;
    }
}

TEST(AsnDatabase, ShippedDataAnswersKnownAddresses) {
    AsnDatabase db;
    ASSERT_TRUE(db.Load(kData + "AsnBase.dat"));
    // No table is expected beside the shipped AsnBase.dat, so Load builds one in memory and
    // FromTableFile is false.
    EXPECT_FALSE(db.FromTableFile());
    // Only a lower bound: a file that was read only in part would name far fewer organisations.
    EXPECT_GT(db.Organisations(), 50000u);
    ExpectKnown(db);
}

// The data tool's table and the program's own build of it are the same bytes, and a
// table beside the data file is mapped instead of building one.
TEST(AsnDatabase, ToolTableIsMappedAndMatchesTheBuild) {
    TempFolder folder;
    const std::vector<uint8_t> source = ReadFile(kData + "AsnBase.dat");
    folder.Write("AsnBase.dat", Bytes(source));
    const std::string tool =
        std::string(RV_SOURCE_DIR) + "/tools/gen-asn-data --tables --out '" + folder.Path() + "'";
    // std::system returns nonzero when the tool or its interpreter is missing or fails, and the
    // test is then skipped rather than failed.
    if (std::system(tool.c_str()) != 0) {
        GTEST_SKIP() << "the data tool could not run (no python3?)";
    }
    std::vector<uint8_t> built;
    ASSERT_TRUE(AsnDatabase::Build(source.data(), source.size(), built));
    // The bytes must match exactly, because Load may use either the file the tool wrote or the
    // program's own build.
    EXPECT_TRUE(built == ReadFile(folder.Path("AsnBase.tbl")));
    AsnDatabase db;
    // Load is given the .dat path and finds the .tbl that the tool wrote beside it in the same
    // folder.
    ASSERT_TRUE(db.Load(folder.Path("AsnBase.dat")));
    EXPECT_TRUE(db.FromTableFile());
    ExpectKnown(db);
}

// A small data file: names AS 7 "Seven" and AS 9 with a hostile name; 1.2.3.0-1.2.3.255 is
// AS 7, 2001:db8:: up to 2001:db8::1:0 (exclusive) is AS 9.
std::vector<uint8_t> SmallSource(const std::string& name9) {
    // Eight-byte header that Build checks; RefusesDamagedFiles changes one of its bytes to show
    // that a wrong header is refused.
    std::vector<uint8_t> d = {'R', 'V', 'A', 'S', 'N', 'D', '1', 0};
    // Unsigned varint, low seven bits first, with the top bit set while more bytes follow: 5 is
    // the single byte 0x05, 0x100 is 0x80 then 0x02, and the do-while writes 0 as one 0x00 byte.
    const auto varint = [&d](uint64_t v) {
        do {
            d.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
            v >>= 7;
        } while (v != 0);
    };
    varint(2);
    varint(7);
    varint(5);
    d.insert(d.end(), {'S', 'e', 'v', 'e', 'n'});
    varint(2);
    varint(name9.size());
    d.insert(d.end(), name9.begin(), name9.end());
    varint(3);  // IPv4: 0 none, 1.2.3.0 AS 7, 1.2.4.0 none
    varint(0);
    varint(0);
    varint(0x01020300);
    varint(1);
    varint(0x100);
    varint(0);
    varint(3);  // IPv6: 0 none, 2001:db8:: AS 9, 2001:db8::1:0 none
    varint(0);
    varint(0);
    varint(0);
    // 0x20010db800000000 is the upper 64 bits of 2001:db8::, and 0x10000 is the lower 64 bits of
    // 2001:db8::1:0.
    varint(0x20010db800000000ull);
    varint(0);
    varint(2);
    varint(0);
    varint(0x10000);
    varint(0);
    return d;
}

TEST(AsnDatabase, BuildsSmallFilesAndMakesNamesInert) {
    TempFolder folder;
    const std::string path =
        folder.Write("AsnBase.dat", Bytes(SmallSource("Evil\x1b[2J\xE2\x80\xAE")));
    AsnDatabase db;
    ASSERT_TRUE(db.Load(path));
    struct Case {
        const char* address;
        uint32_t asn;
        const char* org;
    };
    const Case cases[] = {
        {"1.2.3.0", 7, "Seven"},
        {"1.2.3.255", 7, "Seven"},
        {"::ffff:1.2.3.9", 7, "Seven"},
        {"1.2.4.0", 0, ""},
        {"1.2.2.255", 0, ""},
        {"2001:db8::", 9, "Evil\\x1B[2J\\u202E"},
        {"2001:db8::ffff", 9, "Evil\\x1B[2J\\u202E"},
        {"2001:db8::1:0", 0, ""},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", 0, ""},
    };
    for (const Case& c : cases) {
        const AsnDatabase::Answer a = db.Find(Address(c.address));
        EXPECT_EQ(a.asn, c.asn) << c.address;
        EXPECT_EQ(a.org, c.org) << c.address;
    }
}

// Damaged files are refused whole: no guessing, no reading past the end, no crash.
TEST(AsnDatabase, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = SmallSource("Nine");
    std::vector<uint8_t> image;
    ASSERT_TRUE(AsnDatabase::Build(good.data(), good.size(), image));
    // Every proper prefix, from empty up to one byte short, must be refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(AsnDatabase::Build(good.data(), cut, image)) << cut;
    }
    std::vector<uint8_t> bad = good;
    bad[3] = 'X';  // magic
    EXPECT_FALSE(AsnDatabase::Build(bad.data(), bad.size(), image));
    bad = good;
    bad.push_back(0);  // trailing bytes
    EXPECT_FALSE(AsnDatabase::Build(bad.data(), bad.size(), image));

    // A table whose every byte may be damaged: each single change is refused or answers
    // within the table.
    ASSERT_TRUE(AsnDatabase::Build(good.data(), good.size(), image));
    // Attach checks an image against the source it was built from, using the source's size and
    // this hash.
    const uint64_t hash = CountryTable::SourceHash(good.data(), good.size());
    AsnDatabase db;
    ASSERT_TRUE(db.Attach(image.data(), image.size(), good.size(), hash));
    // A wrong source size is refused, and that refused Attach leaves the database unloaded even
    // though the Attach before it succeeded.
    EXPECT_FALSE(db.Attach(image.data(), image.size(), good.size() + 1, hash));
    EXPECT_FALSE(db.IsLoaded());
    // Changes each byte in turn. An image that still attaches must answer Find without crashing;
    // the answers themselves are not checked.
    for (size_t at = 0; at < image.size(); ++at) {
        std::vector<uint8_t> damaged = image;
        damaged[at] ^= 0xA5;
        if (db.Attach(damaged.data(), damaged.size(), good.size(), hash)) {
            (void)db.Find(Address("1.2.3.4"));
            (void)db.Find(Address("2001:db8::1"));
        }
    }
    // A missing file fails Load, and Find on a database that was never loaded answers AS 0.
    AsnDatabase missing;
    EXPECT_FALSE(missing.Load("/nonexistent/AsnBase.dat"));
    EXPECT_EQ(missing.Find(Address("8.8.8.8")).asn, 0u);
}

}  // namespace
