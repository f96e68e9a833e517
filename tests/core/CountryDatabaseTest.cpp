/*
 * Checks CountryDatabase against range and prefix files that each case writes into its own
 * temporary folder. GeoBase and GeoBase6 encode hand-made ranges in the loader's binary layouts,
 * and the fixture writes and loads them. Each case then asks CountryCode about chosen or random
 * addresses. Answers come either from hand-worked expectations or from a plain longest-prefix
 * search over the same ranges, where the innermost range wins and, among equal ranges, the later
 * one. Other cases feed damaged files, country name lists, missing files and tables made by
 * CountryTable to show what is kept, refused or thrown.
 */
#include "core/resolve/CountryDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "TestAddress.h"
#include "core/app/CQuorException.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CountryTable.h"

namespace {

namespace fs = std::filesystem;

// One IPv4 range as the helpers write it; code must point at two readable bytes because exactly
// two are appended.
struct V4Range {
    const char* code;
    uint32_t network;  // host order
    int length;
};

struct V6Prefix {
    const char* code;
    // Only the first (length + 7) / 8 bytes of network reach the file.
    std::array<uint8_t, 16> network;
    int length;
};

// Packs four octets most significant first, so Ip(10, 0, 0, 0) is 0x0A000000.
constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

IpAddress V4Of(uint32_t a) {
    return IpAddress::V4(static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                         static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a));
}

// Appends the low bytes of v, least significant first, which is how counts and IPv4 networks are
// laid out in both range files.
void PutLittle(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// One record per range keeps the file order equal to the given order.
std::string GeoBase(int width, const std::vector<V4Range>& ranges) {
    // The header is format byte 1 followed by the width cast to one byte, so a width of -1 becomes
    // 0xFF; each range then gets a count of 1.
    std::string out{'\x01', static_cast<char>(width)};
    for (const V4Range& r : ranges) {
        out.append(r.code, 2);
        PutLittle(out, 1, 4);
        PutLittle(out, r.network, 4);
        out += static_cast<char>(r.length);
    }
    return out;
}

std::string GeoBase6(const std::vector<V6Prefix>& prefixes) {
    // The header is only the format byte; each prefix is its own record with a count of 1, a
    // length byte and the network bytes that length covers.
    std::string out{'\x01'};
    for (const V6Prefix& p : prefixes) {
        out.append(p.code, 2);
        PutLittle(out, 1, 4);
        out += static_cast<char>(p.length);
        out.append(reinterpret_cast<const char*>(p.network.data()), (p.length + 7) / 8);
    }
    return out;
}

class CountryDatabaseTest : public ::testing::Test {
protected:
    fs::path dir;
    CountryDatabase db;

    void SetUp() override {
        // The folder name joins the run's random seed and the test name, so separate cases and
        // runs do not share files; TearDown removes the folder.
        dir = fs::temp_directory_path() /
              ("rv-country-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a loader gets the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    void LoadV4(int width, const std::vector<V4Range>& ranges) {
        // No result is checked on load here; cases look at IsLoaded and the answers instead.
        db.LoadIpv4Ranges(Write("GeoBase.dat", GeoBase(width, ranges)));
    }
    void LoadV6(const std::vector<V6Prefix>& prefixes) {
        // An ASSERT inside a helper ends only the helper, so the calling case goes on after a
        // failed load.
        ASSERT_TRUE(db.LoadIpv6Prefixes(Write("GeoBase6.dat", GeoBase6(prefixes))));
    }
    std::string Code(uint32_t a) const { return db.CountryCode(V4Of(a)); }
};

TEST_F(CountryDatabaseTest, WideRangeAnswersEveryAddressItCovers) {
    LoadV4(16, {{"AA", Ip(10, 0, 0, 0), 8}});
    EXPECT_TRUE(db.IsLoaded());
    EXPECT_EQ(Code(Ip(10, 20, 30, 40)), "AA");
    EXPECT_EQ(Code(Ip(10, 0, 0, 0)), "AA");
    EXPECT_EQ(Code(Ip(10, 255, 255, 255)), "AA");
    EXPECT_EQ(Code(Ip(11, 0, 0, 0)), "");
    EXPECT_EQ(Code(Ip(9, 255, 255, 255)), "");
}

TEST_F(CountryDatabaseTest, AddressOutsideEveryRangeHasNoCountry) {
    LoadV4(16, {{"AA", Ip(1, 2, 3, 0), 24}, {"BB", Ip(1, 2, 5, 0), 24}});
    EXPECT_EQ(Code(Ip(1, 2, 3, 7)), "AA");
    EXPECT_EQ(Code(Ip(1, 2, 5, 7)), "BB");
    EXPECT_EQ(Code(Ip(1, 2, 200, 1)), "") << "a gap between two ranges of one bucket";
    EXPECT_EQ(Code(Ip(1, 2, 4, 1)), "");
    EXPECT_EQ(Code(Ip(1, 3, 0, 1)), "") << "a bucket without any range";
}

TEST_F(CountryDatabaseTest, InnermostRangeWinsWhateverTheOrder) {
    std::vector<V4Range> ranges = {{"CC", Ip(1, 0, 0, 0), 8},
                                   {"AA", Ip(1, 2, 3, 0), 24},
                                   {"BB", Ip(1, 2, 5, 0), 24},
                                   {"DD", Ip(1, 2, 3, 128), 25}};
    // next_permutation visits every order only when it starts from the smallest one, so the list
    // is first sorted by code; the four ranges give 24 file orders.
    std::sort(ranges.begin(), ranges.end(),
              [](const V4Range& a, const V4Range& b) { return std::string(a.code) < b.code; });
    do {
        CountryDatabase fresh;
        fresh.LoadIpv4Ranges(Write("GeoBase.dat", GeoBase(16, ranges)));
        const auto code = [&](uint32_t a) { return fresh.CountryCode(V4Of(a)); };
        EXPECT_EQ(code(Ip(1, 2, 200, 1)), "CC");
        EXPECT_EQ(code(Ip(1, 2, 3, 7)), "AA");
        EXPECT_EQ(code(Ip(1, 2, 3, 200)), "DD");
        EXPECT_EQ(code(Ip(1, 2, 5, 7)), "BB");
        EXPECT_EQ(code(Ip(1, 77, 0, 1)), "CC");
        EXPECT_EQ(code(Ip(2, 0, 0, 1)), "");
    } while (std::next_permutation(
        ranges.begin(), ranges.end(),
        [](const V4Range& a, const V4Range& b) { return std::string(a.code) < b.code; }));
}

TEST_F(CountryDatabaseTest, LaterEqualRangeReplacesTheCode) {
    LoadV4(16, {{"AA", Ip(5, 6, 0, 0), 16}, {"BB", Ip(5, 6, 0, 0), 16}});
    // Two identical /16s: the one read later supplies the code.
    EXPECT_EQ(Code(Ip(5, 6, 7, 8)), "BB");
}

// Random prefixes at every bucket width, checked against a plain longest-prefix match.
TEST_F(CountryDatabaseTest, MatchesLongestPrefixOnRandomData) {
    std::mt19937 rng(12345);
    // Each width gets a fresh database built from its own 300 random ranges.
    for (int width : {0, 1, 4, 8, 12, 16}) {
        std::vector<V4Range> ranges;
        std::vector<std::string> codes;
        for (int i = 0; i < 300; ++i) {
            // Keep the addresses in a few /8s so that ranges nest and share buckets.
            const uint32_t a =
                (uint32_t{static_cast<uint8_t>(rng() % 3 + 60)} << 24) | (rng() & 0x00FFFFFF);
            // Lengths run from 0 to 32; a length of 0 keeps network 0 because shifting by 32 would
            // be undefined.
            const int length = static_cast<int>(rng() % 33);
            // Gives each range a unique pair of letters: i = 27 gives "BB", and i stays below 26 *
            // 26.
            codes.push_back({static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26)});
            ranges.push_back({nullptr, length == 0 ? 0 : a & (~0u << (32 - length)), length});
        }
        // Pointers are taken only after codes stops growing, because push_back may move the
        // strings and leave earlier c_str pointers pointing at freed memory.
        for (size_t i = 0; i < ranges.size(); ++i) {
            ranges[i].code = codes[i].c_str();
        }
        CountryDatabase fresh;
        fresh.LoadIpv4Ranges(Write("GeoBase.dat", GeoBase(width, ranges)));
        for (int probe = 0; probe < 3000; ++probe) {
            // Odd probes land within 1024 addresses above a chosen range's network. Even probes
            // land anywhere in the /8s 59 to 62, and 59 holds no range at all.
            uint32_t a = probe % 2 ? ranges[rng() % ranges.size()].network + (rng() % 1024)
                                   : (uint32_t{static_cast<uint8_t>(rng() % 4 + 59)} << 24) |
                                         (rng() & 0x00FFFFFF);
            int best = -1;
            std::string expected;
            for (const V4Range& r : ranges) {
                const uint32_t mask = r.length == 0 ? 0 : ~0u << (32 - r.length);
                // Using >= lets a later range of equal length replace an earlier one, the same
                // rule LaterEqualRangeReplacesTheCode checks.
                if ((a & mask) == r.network && r.length >= best) {
                    best = r.length;
                    expected = r.code;
                }
            }
            ASSERT_EQ(fresh.CountryCode(V4Of(a)), expected) << "width " << width << " probe " << a;
        }
    }
}

TEST_F(CountryDatabaseTest, DamagedIpv4FilesLoadWhatIsWhole) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loaded;
        uint32_t probe;
        const char* code;
    };
    // Writes a header, then an "XX" record whose count is -5, then the AA record without the two
    // header bytes that substr(2) drops.
    std::string negative = GeoBase(16, {});
    negative += "XX";
    PutLittle(negative, static_cast<uint32_t>(-5), 4);
    negative += GeoBase(16, {{"AA", Ip(7, 1, 0, 0), 16}}).substr(2);
    // The record claims 0x7FFFFFFF ranges but holds one; the loader keeps that one when the file
    // ends.
    std::string huge = GeoBase(16, {});
    huge += "AA";
    PutLittle(huge, 0x7FFFFFFF, 4);
    PutLittle(huge, Ip(7, 1, 0, 0), 4);
    huge += '\x10';
    // Lengths 33 and -1 (written as byte 0xFF) are skipped, after which the AA record still loads.
    std::string badLength = GeoBase(16, {{"BB", Ip(7, 1, 0, 0), 33}, {"CC", Ip(7, 2, 0, 0), -1}});
    badLength += GeoBase(16, {{"AA", Ip(7, 1, 0, 0), 16}}).substr(2);
    const std::string whole = GeoBase(16, {{"AA", Ip(7, 1, 0, 0), 16}});
    // An empty file or a lone format byte still counts as loaded, with no ranges. A range missing
    // its length byte, or a header of five bytes (format, width, code and one count byte), keeps
    // nothing but is still loaded.
    const Case cases[] = {
        {"empty file: width 16, nothing else", "", true, Ip(7, 1, 0, 1), ""},
        {"format byte only", "\x01", true, Ip(7, 1, 0, 1), ""},
        {"width 17", GeoBase(17, {{"AA", Ip(7, 1, 0, 0), 16}}), false, Ip(7, 1, 0, 1), ""},
        {"width -1", GeoBase(-1, {{"AA", Ip(7, 1, 0, 0), 16}}), false, Ip(7, 1, 0, 1), ""},
        {"negative count, next record read", negative, true, Ip(7, 1, 0, 1), "AA"},
        {"huge count, file ends", huge, true, Ip(7, 1, 0, 1), "AA"},
        {"prefix lengths 33 and -1 skipped", badLength, true, Ip(7, 1, 0, 1), "AA"},
        {"range cut short", whole.substr(0, whole.size() - 1), true, Ip(7, 1, 0, 1), ""},
        {"record header cut short", whole.substr(0, 5), true, Ip(7, 1, 0, 1), ""},
    };
    for (const Case& c : cases) {
        CountryDatabase fresh;
        fresh.LoadIpv4Ranges(Write("GeoBase.dat", c.bytes));
        EXPECT_EQ(fresh.IsLoaded(), c.loaded) << c.what;
        EXPECT_EQ(fresh.CountryCode(V4Of(c.probe)), c.code) << c.what;
    }
}

TEST_F(CountryDatabaseTest, HostBitsOfAWideRangeStayInsideTheTable) {
    // 255.255.0.0/8 names 255.0.0.0/8; its bucket copies must not run past the table.
    LoadV4(16, {{"AA", Ip(255, 255, 0, 0), 8}});
    EXPECT_EQ(Code(Ip(255, 0, 0, 1)), "AA");
    EXPECT_EQ(Code(Ip(255, 255, 255, 255)), "AA");
}

TEST_F(CountryDatabaseTest, ManyWholeSpaceRangesLoadWithTheNarrowOnes) {
    // The 200 identical whole-space ranges and the single /16 must end as the three entries the
    // message lists, not one entry per range.
    std::vector<V4Range> ranges(200, V4Range{"AA", 0, 0});
    ranges.push_back({"BB", Ip(9, 9, 0, 0), 16});
    LoadV4(16, ranges);
    EXPECT_TRUE(db.IsLoaded());
    EXPECT_EQ(db.Ipv4Entries(), 3u) << "0/0 AA, 9.9/16 BB, AA again after it";
    EXPECT_EQ(Code(Ip(1, 1, 1, 1)), "AA");
    EXPECT_EQ(Code(Ip(9, 9, 1, 1)), "BB");
    EXPECT_EQ(Code(Ip(9, 10, 0, 0)), "AA");
}

TEST_F(CountryDatabaseTest, MissingFilesLeaveTablesEmpty) {
    // Only the IPv6 loader's result is checked here; it is false for a missing file.
    db.LoadIpv4Ranges((dir / "none.dat").string());
    EXPECT_FALSE(db.LoadIpv6Prefixes((dir / "none6.dat").string()));
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(Code(Ip(8, 8, 8, 8)), "");
    EXPECT_EQ(db.CountryCode(V6({0x20, 0x01})), "");
}

TEST_F(CountryDatabaseTest, Ipv6PrefixesAndTheSixToFourFallback) {
    LoadV4(16, {{"AA", Ip(192, 0, 2, 0), 24}});
    // CC covers 2001:db8::/32 and DD covers 2002:c633::/32, which lies inside the 6to4 space.
    LoadV6({{"CC", {0x20, 0x01, 0x0d, 0xb8}, 32}, {"DD", {0x20, 0x02, 0xc6, 0x33}, 32}});
    EXPECT_TRUE(db.IsLoaded());
    struct Case {
        IpAddress address;
        const char* code;
    };
    const Case cases[] = {
        {V6({0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "CC"},
        {V6({0x20, 0x01, 0x0d, 0xb9}), ""},
        {V6({0x20, 0x02, 0xc0, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xc0, 0x00, 0x02, 0x01}), "AA"},
        // 6to4 with an interface id that is not the IPv4 address: the prefix decides.
        {V6({0x20, 0x02, 0xc0, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "AA"},
        {V6({0x20, 0x02, 0xc6, 0x33, 0x64, 0x01}), "DD"},  // an IPv6 answer wins
        {V6({0x20, 0x02, 0x08, 0x08, 0x08, 0x08}), ""},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.CountryCode(c.address), c.code);
    }
}

// Prefix lengths at every nibble position and nested prefixes, against a plain
// longest-prefix match over the bytes.
TEST_F(CountryDatabaseTest, Ipv6MatchesLongestPrefixOnRandomData) {
    std::mt19937 rng(777);
    std::vector<V6Prefix> prefixes;
    std::vector<std::string> codes;
    for (int i = 0; i < 400; ++i) {
        // All networks start with 2a00 or 2a01 and use byte values 0 to 3, so many prefixes nest
        // and overlap.
        std::array<uint8_t, 16> net{0x2a, static_cast<uint8_t>(rng() % 2)};
        for (int b = 2; b < 16; ++b) {
            net[b] = static_cast<uint8_t>(rng() % 4);
        }
        const int length = static_cast<int>(rng() % 129);
        // Clears every bit from length onward so each network is a proper prefix; a length of 128
        // clears nothing.
        for (int bit = length; bit < 128; ++bit) {
            net[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
        }
        codes.push_back({static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26)});
        prefixes.push_back({nullptr, net, length});
    }
    for (size_t i = 0; i < prefixes.size(); ++i) {
        prefixes[i].code = codes[i].c_str();
    }
    LoadV6(prefixes);
    const auto inside = [](const std::array<uint8_t, 16>& a, const V6Prefix& p) {
        for (int bit = 0; bit < p.length; ++bit) {
            const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
            if ((a[bit / 8] & m) != (p.network[bit / 8] & m)) {
                return false;
            }
        }
        return true;
    };
    for (int probe = 0; probe < 4000; ++probe) {
        std::array<uint8_t, 16> a = prefixes[rng() % prefixes.size()].network;
        // Keeps the chosen network up to a random byte between 1 and 15 and randomises the rest.
        // Probes therefore fall inside, beside and deep within nested prefixes.
        for (int b = 1 + static_cast<int>(rng() % 15); b < 16; ++b) {
            a[b] = static_cast<uint8_t>(rng() % 4);
        }
        int best = -1;
        std::string expected;
        for (const V6Prefix& p : prefixes) {
            // The same tie rule as in the IPv4 search: a later prefix of equal length wins.
            if (inside(a, p) && p.length >= best) {
                best = p.length;
                expected = p.code;
            }
        }
        ASSERT_EQ(db.CountryCode(IpAddress::V6(a.data())), expected) << "probe " << probe;
    }
}

TEST_F(CountryDatabaseTest, Ipv6HostRangesInsideOneNetworkSpanManyBlocks) {
    // 2,000 host addresses inside one /64: the table's keys then share their first eight
    // bytes across many blocks and levels, and only the last eight tell them apart.
    constexpr int kHosts = 2000;
    std::vector<V6Prefix> prefixes{{"CC", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 7}, 64}};
    for (int i = 0; i < kHosts; ++i) {
        std::array<uint8_t, 16> net{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 7};
        // Hosts 1, 4, 7 and so on up to 5998, so two host entries never sit side by side and each
        // gap between them belongs to the /64.
        const int host = 3 * i + 1;
        net[13] = static_cast<uint8_t>(host >> 16);
        net[14] = static_cast<uint8_t>(host >> 8);
        net[15] = static_cast<uint8_t>(host);
        prefixes.push_back({i % 2 == 0 ? "AA" : "BB", net, 128});
    }
    LoadV6(prefixes);
    for (int host = 0; host < 3 * kHosts + 3; ++host) {
        std::array<uint8_t, 16> a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 7};
        a[13] = static_cast<uint8_t>(host >> 16);
        a[14] = static_cast<uint8_t>(host >> 8);
        a[15] = static_cast<uint8_t>(host);
        // Host 4 gives i = 1 and so BB. Host 5 lies in a gap and gives CC. Host 6001 gives i =
        // 2000, past the last host, so it is CC again.
        const int i = (host - 1) / 3;
        const std::string expected =
            host % 3 == 1 && i < kHosts ? (i % 2 == 0 ? "AA" : "BB") : "CC";
        ASSERT_EQ(db.CountryCode(IpAddress::V6(a.data())), expected) << "host " << host;
    }
    // The last address of the /64 before and the first address of the /64 after lie outside every
    // prefix.
    const std::array<uint8_t, 16> before{0x20, 0x01, 0x0d, 0xb8, 0,    0,    0,    6,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const std::array<uint8_t, 16> after{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 8};
    EXPECT_EQ(db.CountryCode(IpAddress::V6(before.data())), "");
    EXPECT_EQ(db.CountryCode(IpAddress::V6(after.data())), "");
}

TEST_F(CountryDatabaseTest, DamagedIpv6FilesLoadWhatIsWhole) {
    // good is twelve bytes: the format byte, the code, the count, length 32 and the four network
    // bytes.
    const std::string good = GeoBase6({{"CC", {0x20, 0x01, 0x0d, 0xb8}, 32}});
    std::string badLength = GeoBase6({});
    badLength += "XX";
    PutLittle(badLength, 2, 4);
    badLength += static_cast<char>(200);  // impossible length: 25 bytes follow
    badLength += std::string(25, '\xFF');
    // The second prefix: length 32 followed by 2001:0db8, which the probe must find as XX.
    badLength += std::string{'\x20', '\x20', 0x01, 0x0d, static_cast<char>(0xb8)};
    std::string huge = GeoBase6({});
    huge += "CC";
    PutLittle(huge, 0x7FFFFFFF, 4);
    // substr(7) skips the format byte, code and count of good, keeping only its length and network
    // bytes.
    huge += good.substr(7);
    struct Case {
        const char* what;
        std::string bytes;
        bool loaded;
        const char* code;
    };
    const Case cases[] = {
        {"empty file", "", false, ""},
        {"whole", good, true, "CC"},
        {"prefix cut short", good.substr(0, good.size() - 1), false, ""},
        {"length over 128 skipped with its bytes", badLength, true, "XX"},
        {"huge count, file ends", huge, true, "CC"},
    };
    for (const Case& c : cases) {
        CountryDatabase fresh;
        // The IPv6 loader answers true for each of these files, even the empty one; IsLoaded tells
        // whether any prefix was kept.
        EXPECT_TRUE(fresh.LoadIpv6Prefixes(Write("GeoBase6.dat", c.bytes))) << c.what;
        EXPECT_EQ(fresh.IsLoaded(), c.loaded) << c.what;
        EXPECT_EQ(fresh.CountryCode(V6({0x20, 0x01, 0x0d, 0xb8, 1})), c.code) << c.what;
    }
}

TEST_F(CountryDatabaseTest, CountryLinesGiveCodesAndNames) {
    const std::string longName(1020, 'x');
    // The AA line has no newline: "AA\t" and the 1020 x's make 1023 bytes. The expected names show
    // that the read stops there, so "BB" starts a line of its own.
    db.LoadCountryCodes(Write("Countries.dat",
                              "US\tUnited States\r\n"
                              "XX\r\n"
                              "\tNo Code\n"
                              "FR\t\t\tFrance\tignored\n"
                              "DE\tGermany (old)\n"
                              "DE\tGermany\n"
                              "EM\t\n"
                              "NL\tNetherlands" +
                                  std::string("\n") + "AA\t" + longName +
                                  "BB\tSecond piece\n"
                                  "U\x1b\tEscape in the code\n"
                                  "ABC\tThree letters\n"
                                  "1A\tDigit\n"
                                  "TT\t\x1b]0;owned\x07Title\x1b[31mRed\n"
                                  "RR\t\xE2\x80\xAEgnp.hs\n"
                                  "ZZ\tLast line without break"));
    struct Case {
        const char* code;
        const char* name;  // null: no entry
    };
    // A CR before the newline is dropped and extra tabs before a name are skipped. Text after the
    // next tab is ignored, a repeated code takes the later name, and a last line without a newline
    // is still read.
    const Case cases[] = {
        {"US", "United States"},
        {"FR", "France"},
        {"DE", "Germany"},
        {"EM", ""},
        {"NL", "Netherlands"},
        {"BB", "Second piece"},
        {"ZZ", "Last line without break"},
        {"TT", "\\x1B]0;owned\\x07Title\\x1B[31mRed"},
        {"RR", "\\u202Egnp.hs"},
        {"XX", nullptr},
        {"U\x1b", nullptr},
        {"ABC", nullptr},
        {"1A", nullptr},
        {"", nullptr},
        {"us", nullptr},
    };
    for (const Case& c : cases) {
        const std::string* name = db.CountryName(c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.code;
        } else {
            ASSERT_NE(name, nullptr) << c.code;
            EXPECT_EQ(*name, c.name) << c.code;
        }
    }
    ASSERT_NE(db.CountryName("AA"), nullptr);
    EXPECT_EQ(*db.CountryName("AA"), longName) << "a long line is cut into pieces";
    EXPECT_EQ(db.CountryName("XX\r\n"), nullptr) << "a line without a tab is no two-letter code";
    EXPECT_EQ(db.Countries().size(), 10u) << "only lines with two-letter codes";
}

TEST_F(CountryDatabaseTest, NamesAreListedInByteOrderAndFoundForAddresses) {
    db.LoadCountryCodes(Write("Countries.dat", "aa\tsmall\nBB\tbig\nAA\tdouble\n"));
    std::vector<std::string> order;
    for (const auto& [code, name] : db.Countries()) {
        order.push_back(code);
    }
    // Countries() is ordered by byte value, so uppercase codes come before lowercase ones;
    // lowercase letters still count as a code.
    EXPECT_EQ(order, (std::vector<std::string>{"AA", "BB", "aa"}));
    LoadV4(16, {{"AA", Ip(3, 0, 0, 0), 8}, {"QQ", Ip(4, 0, 0, 0), 8}});
    // A false second argument asks for the name of the matched code instead of the code itself.
    EXPECT_EQ(db.CountryCode(V4Of(Ip(3, 1, 1, 1)), false), "double");
    EXPECT_EQ(db.CountryCode(V4Of(Ip(4, 1, 1, 1)), false), "") << "code without a name";
    EXPECT_EQ(db.CountryCode(V4Of(Ip(4, 1, 1, 1))), "QQ");
}

TEST_F(CountryDatabaseTest, MissingCountryFileThrowsTheTranslatedText) {
    try {
        // The exception must carry the translated error text with code 0, and afterwards nothing
        // counts as loaded.
        db.LoadCountryCodes((dir / "missing.dat").string());
        FAIL() << "no exception";
    } catch (const CQuorException& e) {
        EXPECT_EQ(e.Message(), Text(IDS_ERR_COUNTRY_FILE));
        EXPECT_EQ(e.Code(), 0);
    }
    EXPECT_FALSE(db.IsLoaded());
}

TEST_F(CountryDatabaseTest, LoadedOnlyWithData) {
    // The second write replaces the first file, so the second load sees one prefix.
    LoadV6({});
    EXPECT_FALSE(db.IsLoaded()) << "an IPv6 file without prefixes";
    LoadV6({{"CC", {0x20, 0x01}, 16}});
    EXPECT_TRUE(db.IsLoaded());
}

}  // namespace

TEST_F(CountryDatabaseTest, RangesWhoseCodeIsNotTwoLettersAreLeftOut) {
    // Ranges whose code holds an escape byte, a NUL or digits are dropped, so the /8 AA answers
    // inside each of those /16s.
    LoadV4(16, {{"AA", Ip(7, 0, 0, 0), 8},
                {"\x1b[", Ip(7, 1, 0, 0), 16},
                {"B\0", Ip(7, 2, 0, 0), 16},
                {"12", Ip(7, 3, 0, 0), 16}});
    for (uint8_t b : {0, 1, 2, 3}) {
        EXPECT_EQ(Code(Ip(7, b, 0, 1)), "AA") << int{b};
    }
    // IPv6 follows the same rule: CC still answers inside the dropped /24, and 2b00::/8 answers
    // nothing.
    LoadV6({{"CC", {0x2a, 0x01}, 16}, {"\x1b]", {0x2a, 0x01, 0x0d}, 24}, {"\xff\xfe", {0x2b}, 8}});
    EXPECT_EQ(db.CountryCode(V6({0x2a, 0x01, 0x0d, 0xb8})), "CC");
    EXPECT_EQ(db.CountryCode(V6({0x2b, 0x01})), "");
}

// The data tool's table beside a range file is used only when it was made from that file;
// a stale or damaged one is passed over and the range file read instead.
TEST_F(CountryDatabaseTest, TableFileIsUsedOnlyWhenItBelongsToTheRangeFile) {
    const std::string current = GeoBase(16, {{"AA", Ip(7, 0, 0, 0), 8}});
    const std::string older = GeoBase(16, {{"BB", Ip(7, 0, 0, 0), 8}});
    const auto tableOf = [](const std::string& source) {
        std::vector<uint8_t> image;
        EXPECT_TRUE(CountryTable::FromIpv4Ranges(reinterpret_cast<const uint8_t*>(source.data()),
                                                 source.size(), image));
        return std::string(image.begin(), image.end());
    };
    const std::string good = tableOf(current);
    struct Case {
        const char* what;
        std::string table;
        bool used;
    };
    // Each case rewrites both files before loading. A table made from another file, cut short,
    // reduced to its header or empty must be passed over.
    const Case cases[] = {
        {"made from this file", good, true},
        {"made from another file", tableOf(older), false},
        {"cut short", good.substr(0, good.size() - 1), false},
        {"header only", good.substr(0, CountryTable::kHeaderBytes), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        Write("GeoBase.dat", current);
        Write("GeoBase.tbl", c.table);
        CountryDatabase fresh;
        fresh.LoadIpv4Ranges((dir / "GeoBase.dat").string());
        EXPECT_EQ(fresh.Ipv4FromTableFile(), c.used) << c.what;
        EXPECT_EQ(fresh.CountryCode(V4Of(Ip(7, 1, 2, 3))), "AA") << c.what;
    }
    // Keys out of order cannot take a lookup outside the table: a table of many ranges,
    // header and first key intact, the rest garbage.
    std::vector<V4Range> many;
    // 2000 consecutive /20s: i << 12 steps by 4096 addresses, alternating AA and BB.
    for (uint32_t i = 0; i < 2000; ++i) {
        many.push_back({i % 2 == 0 ? "AA" : "BB", i << 12, 20});
    }
    std::string bytes = tableOf(GeoBase(16, many));
    // Overwrites everything after the header and the first four key bytes with a fixed byte
    // pattern.
    for (size_t i = CountryTable::kHeaderBytes + 4; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 37 + (i >> 7));
    }
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    CountryTable table;
    ASSERT_TRUE(table.Attach(image, 4));
    std::mt19937 rng(5);
    // Random keys into the damaged table must come back as no code or as a two-character one.
    for (int i = 0; i < 1000; ++i) {
        const std::string code = CountryTable::CodeText(table.Find(static_cast<uint32_t>(rng())));
        EXPECT_TRUE(code.empty() || code.size() == 2);
    }
}

TEST_F(CountryDatabaseTest, LargeIpv6FileLoadsIntoAFlatTable) {
    // 300,000 /48 prefixes of alternating countries, as a big but valid file would hold.
    constexpr uint32_t kCount = 300000;
    // Two records, AA for even i and BB for odd i, each holding 150,000 /48 prefixes: the length
    // byte 48, then 2a 0f and i written most significant byte first.
    std::string bytes{'\x01'};
    for (const char* code : {"AA", "BB"}) {
        bytes.append(code, 2);
        PutLittle(bytes, kCount / 2, 4);
        for (uint32_t i = code[0] == 'A' ? 0 : 1; i < kCount; i += 2) {
            bytes += static_cast<char>(48);
            bytes += std::string{0x2a,
                                 0x0f,
                                 static_cast<char>(i >> 24),
                                 static_cast<char>(i >> 16),
                                 static_cast<char>(i >> 8),
                                 static_cast<char>(i)};
        }
    }
    ASSERT_TRUE(db.LoadIpv6Prefixes(Write("GeoBase6.dat", bytes)));
    // The test expects two entries beyond the 300,000 prefixes, and the whole database must stay
    // under 32 MiB (32 << 20).
    EXPECT_EQ(db.Ipv6Entries(), kCount + 2);
    EXPECT_LT(db.MemoryBytes(), size_t{32} << 20);
    // The 0xff byte after the prefix probes an address inside each /48, not just its first
    // address.
    for (uint32_t i : {0u, 1u, 12345u, kCount - 1}) {
        const IpAddress a =
            V6({0x2a, 0x0f, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0xff});
        EXPECT_EQ(db.CountryCode(a), i % 2 == 0 ? "AA" : "BB") << i;
    }
    // 0x000493e0 is 300000, one past the last i, so no prefix covers it.
    EXPECT_EQ(db.CountryCode(V6({0x2a, 0x0f, 0, 4, 0x93, 0xe0})), "") << "after the last";
}
