/*
 * Checks the text conversions used for socket endpoints: TCP state numbers to names and back, the
 * protocol name, IPv4 and IPv6 address writing and parsing, port byte order, port text with
 * optional service names, and process ids. Addresses go through ParseAddress and AddressText in
 * both directions, and the accept tests require each parsed address to read back to itself from
 * its written form. The service-name tests depend on the platform service database, so they skip
 * when it has no entry for 80/tcp. One test calls PortText from eight threads at once.
 */
#include "core/engine/EndpointText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../support/RunningUnderWine.h"
#include "platform/Services.h"

namespace {

// Packs up to eight 16-bit groups high byte first into 16 bytes; groups not given stay zero, so
// Groups({0x2001, 0xdb8}) is 20 01 0d b8 followed by twelve zero bytes, and Groups({}) is all
// zeros.
IpAddress Groups(std::initializer_list<uint16_t> groups) {
    uint8_t b[16] = {};
    size_t i = 0;
    for (uint16_t g : groups) {
        b[i++] = static_cast<uint8_t>(g >> 8);
        b[i++] = static_cast<uint8_t>(g & 0xFF);
    }
    return IpAddress::V6(b);
}

// Only 1 to 12 have names; 0, 13, -1 and INT32_MIN all give "N/A".
TEST(EndpointText, StateText) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, "CLOSED"},      {2, "LISTEN"},    {3, "SYN_SENT"},   {4, "SYN_RCVD"},
        {5, "ESTABLISHED"}, {6, "FIN_WAIT1"}, {7, "FIN_WAIT2"},  {8, "CLOSE_WAIT"},
        {9, "CLOSING"},     {10, "LAST_ACK"}, {11, "TIME_WAIT"}, {12, "DELETE_TCB"},
        {0, "N/A"},         {13, "N/A"},      {-1, "N/A"},       {INT32_MIN, "N/A"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(StateText(state), text) << state;
    }
}

// The match ignores letter case but must cover the whole text: "Time_Wait" gives 11, while a
// trailing or leading space, a longer or shorter word, "N/A", the empty text and non-ASCII letters
// all give 0.
TEST(EndpointText, StateFromText) {
    const std::pair<const char*, int32_t> cases[] = {
        {"CLOSED", 1},
        {"established", 5},
        {"Time_Wait", 11},
        {"delete_tcb", 12},
        {"LISTEN", 2},
        {"N/A", 0},
        {"", 0},
        {"ESTABLISHED ", 0},
        {" LISTEN", 0},
        {"LISTENING", 0},
        {"CLOSE", 0},
        {"FIN_WAIT", 0},
        {"\xc3\x89TABLISHED", 0},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(StateFromText(text), state) << text;
    }
    // Every name reads back to its own number.
    for (int32_t s = 1; s <= 12; ++s) {
        // Every state name maps back to its own number, so StateText and StateFromText cannot
        // drift apart for any valid state.
        EXPECT_EQ(StateFromText(StateText(s)), s);
    }
}

TEST(EndpointText, ProtocolText) {
    // Only 2 is TCP; every other value, including 0 and negatives, is written as UDP.
    EXPECT_EQ(ProtocolText(2), "TCP");
    EXPECT_EQ(ProtocolText(1), "UDP");
    EXPECT_EQ(ProtocolText(0), "UDP");
    EXPECT_EQ(ProtocolText(-7), "UDP");
}

TEST(EndpointText, AddressTextIpv4) {
    EXPECT_EQ(AddressText(IpAddress::V4(0, 0, 0, 0)), "0.0.0.0");
    EXPECT_EQ(AddressText(IpAddress::V4(127, 0, 0, 1)), "127.0.0.1");
    EXPECT_EQ(AddressText(IpAddress::V4(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(AddressText(IpAddress::V4(10, 1, 20, 200)), "10.1.20.200");
}

// Every part value in every position, against the C library's formatting.
TEST(EndpointText, AddressTextIpv4EveryPartValue) {
    for (int value = 0; value < 256; ++value) {
        const auto v = static_cast<uint8_t>(value);
        for (int position = 0; position < 4; ++position) {
            uint8_t parts[4] = {9, 99, 100, 1};
            parts[position] = v;
            char expected[16];
            std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", parts[0], parts[1], parts[2],
                          parts[3]);
            // ASSERT stops at the first mismatch instead of reporting up to 1024 failures.
            ASSERT_EQ(AddressText(IpAddress::V4(parts)), expected) << value << " at " << position;
        }
    }
}

// The longest run of zero groups becomes "::", the first run wins a tie, a lone zero group is
// written as 0, and hex is lower case without leading zeros; {1,0,0,2,0,0,0,0} compresses the run
// of four, not the run of two, and {0x2001,0xdb8,0,0,1,0,0,1} compresses the first of its two runs
// of two. An IPv4 tail is written as hex groups, not dotted.
TEST(EndpointText, AddressTextIpv6Compression) {
    struct Case {
        IpAddress address;
        const char* text;
    };
    const Case cases[] = {
        {Groups({}), "::"},
        {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
        {Groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), "2001:db8::"},
        {Groups({1, 0, 2, 0, 0, 0, 0, 0}), "1:0:2::"},
        {Groups({1, 0, 0, 2, 0, 0, 0, 0}), "1::2:0:0:0:0"},
        {Groups({0, 0, 0, 0, 0, 0xffff, 0xa01, 0x203}), "::ffff:a01:203"},
        // Further forms of the same rule.
        {Groups({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8"},
        {Groups({0, 1, 2, 3, 4, 5, 6, 7}), "0:1:2:3:4:5:6:7"},
        {Groups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
        {Groups({1, 0, 2, 0, 3, 0, 4, 0}), "1:0:2:0:3:0:4:0"},
        {Groups({1, 2, 3, 4, 5, 6, 0, 0}), "1:2:3:4:5:6::"},
        {Groups({0, 0, 1, 2, 3, 4, 5, 6}), "::1:2:3:4:5:6"},
        {Groups({0xABCD, 0x00ef, 0x0100, 0, 0, 0, 0, 0xffff}), "abcd:ef:100::ffff"},
        {Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressText(c.address), c.text);
    }
    // The scope is never written.
    IpAddress scoped = Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1});
    // A nonzero scope must not add a "%" suffix to the written text.
    scoped.scope = 3;
    EXPECT_EQ(AddressText(scoped), "fe80::1");
}

// Accepted forms include upper-case hex, four-digit groups with leading zeros, a dotted IPv4 tail
// that fills the last two groups, and a zone after "%" that is read past but not kept.
TEST(EndpointText, ParseAddressAccepts) {
    struct Case {
        const char* text;
        IpAddress expected;
    };
    const Case cases[] = {
        {"0.0.0.0", IpAddress::V4(0, 0, 0, 0)},
        {"127.0.0.1", IpAddress::V4(127, 0, 0, 1)},
        {"255.255.255.255", IpAddress::V4(255, 255, 255, 255)},
        {"192.168.100.200", IpAddress::V4(192, 168, 100, 200)},
        {"::", Groups({})},
        {"::1", Groups({0, 0, 0, 0, 0, 0, 0, 1})},
        {"fe80::1", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
        {"FE80::ABCD", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 0xabcd})},
        {"2001:db8::", Groups({0x2001, 0xdb8})},
        {"1:2:3:4:5:6:7:8", Groups({1, 2, 3, 4, 5, 6, 7, 8})},
        {"1::2:0:0:0:0", Groups({1, 0, 0, 2, 0, 0, 0, 0})},
        {"1:2:3:4:5:6:7::", Groups({1, 2, 3, 4, 5, 6, 7, 0})},
        {"::2:3:4:5:6:7:8", Groups({0, 2, 3, 4, 5, 6, 7, 8})},
        {"0001:0002:0003:0004:0005:0006:0007:0008", Groups({1, 2, 3, 4, 5, 6, 7, 8})},
        {"::ffff:10.1.2.3", Groups({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203})},
        {"::10.1.2.3", Groups({0, 0, 0, 0, 0, 0, 0x0a01, 0x0203})},
        {"1:2:3:4:5:6:1.2.3.4", Groups({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
        {"fe80::1%lo", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
        {"fe80::1%2", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        IpAddress out;
        EXPECT_TRUE(ParseAddress(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
        // Even the numeric zone in "fe80::1%2" leaves scope at 0.
        EXPECT_EQ(out.scope, 0) << c.text;
        // Every accepted text reads back to the same address from its written form.
        IpAddress again;
        // Parsing the written form must give the same address, which ties ParseAddress to
        // AddressText's compression rules.
        EXPECT_TRUE(ParseAddress(AddressText(out), again)) << c.text;
        EXPECT_EQ(again, out) << c.text;
    }
}

TEST(EndpointText, ParseAddressRejectsAndLeavesZero) {
    const char* const cases[] = {
        "",
        "example",
        "localhost",
        " 127.0.0.1",
        "127.0.0.1 ",
        "127.0.0.1\n",
        "127.0.0.1 junk",
        "1.2.3",
        "1.2.3.4.5",
        "1.2.3.",
        ".1.2.3",
        "1..2.3",
        "256.1.1.1",
        "1.2.3.1000",
        "01.2.3.4",  // leading zero: octal to some parsers
        "0x7f.0.0.1",
        "-1.2.3.4",
        "+1.2.3.4",
        "4294967295",
        "127.1",
        ":",
        ":::",
        ":1",
        "1:",
        "1::2::3",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:8::",
        "::1:2:3:4:5:6:7:8",
        "12345::",
        "g::1",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::1.2.3",
        "::1.2.3.4.5",
        "::256.1.1.1",
        "::1.2.3.4:5",
        "1.2.3.4::",
        "fe80::1%",
        "fe80::1%a b",
        "fe80::1%lo%lo",
        "%lo",
        "[::1]",
        "::1/128",
        "\xff\xfe",
    };
    for (const char* text : cases) {
        // The output starts non-default, as an IPv4 address with the IPv6 flag also set, so the
        // checks below show that a failed parse resets it to a default IPv4 IpAddress.
        IpAddress out = IpAddress::V4(9, 9, 9, 9);
        out.ipv6 = 1;
        EXPECT_FALSE(ParseAddress(text, out)) << text;
        EXPECT_EQ(out, IpAddress{}) << text;
        EXPECT_FALSE(out.IsV6()) << text;
    }
    // An embedded NUL is not the end of the text.
    IpAddress out;
    // The length of 10 includes the NUL, so the parser must read the given length and not stop at
    // the first NUL.
    EXPECT_FALSE(ParseAddress(std::string_view("127.0.0.1\0", 10), out));
}

TEST(EndpointText, PortByteOrder) {
    EXPECT_EQ(NetPortToHost(HostPortToNet(8080)), 8080);
    // 0x1f90 is 8080; the port is kept in network byte order whatever the host's own order is.
    const uint8_t wire[2] = {0x1f, 0x90};  // 8080 as it travels
    uint16_t net;
    std::memcpy(&net, wire, 2);
    EXPECT_EQ(NetPortToHost(net), 8080);
    EXPECT_EQ(HostPortToNet(8080), net);
}

TEST(EndpointText, PortTextNumbers) {
    struct Case {
        uint16_t port;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {80, "80"}, {443, "443"}, {32768, "32768"}, {65535, "65535"}};
    for (const Case& c : cases) {
        // With name lookup off, the TCP and UDP flags give the same plain decimal text for every
        // port from 0 to 65535.
        EXPECT_EQ(PortText(HostPortToNet(c.port), true, false), c.text);
        EXPECT_EQ(PortText(HostPortToNet(c.port), false, false), c.text);
    }
}

// Registered names that every service database gives these ports.
struct ServiceCase {
    uint16_t port;
    // Selects the TCP or UDP entry in the service database.
    bool isTcp;
    const char* name;
};

TEST(EndpointText, PortTextServiceNames) {
    // Without an entry for http the database is taken as unusable and the whole test is skipped.
    if (platform::ServiceName(HostPortToNet(80), "TCP").empty()) {
        GTEST_SKIP() << "the service database has no entry for 80/tcp";
    }
    const ServiceCase cases[] = {{80, true, "http"}, {53, false, "domain"}, {22, true, "ssh"}};
    for (const ServiceCase& c : cases) {
        EXPECT_EQ(PortText(HostPortToNet(c.port), c.isTcp, true), c.name) << c.port;
        // Turning the name setting off must give the number even for a port that has a name.
        EXPECT_EQ(PortText(HostPortToNet(c.port), c.isTcp, false), std::to_string(c.port));
        // Cached answers stay the same.
        EXPECT_EQ(PortText(HostPortToNet(c.port), c.isTcp, true), c.name) << c.port;
    }
    // A port with no service stays a number with the setting on.
    for (uint16_t port : {1u, 65000u, 48879u}) {
        // Only ports the database has no TCP name for are checked, since names for 1, 65000 and
        // 48879 differ between databases.
        if (platform::ServiceName(HostPortToNet(port), "TCP").empty()) {
            EXPECT_EQ(PortText(HostPortToNet(port), true, true), std::to_string(port));
        }
    }
}

TEST(EndpointText, PortTextServiceNameOfHttps) {
    if (platform::ServiceName(HostPortToNet(80), "TCP").empty()) {
        GTEST_SKIP() << "the service database has no entry for 80/tcp";
    }
    // Under Wine the https check is skipped only when the lookup for 443/tcp comes back empty.
    if (RunningUnderWine() && platform::ServiceName(HostPortToNet(443), "TCP").empty()) {
        GTEST_SKIP() << "Wine's getservbyport finds no name for 443/tcp although its services "
                        "file lists https; Windows and Linux give \"https\"";
    }
    EXPECT_EQ(PortText(HostPortToNet(443), true, true), "https");
}

TEST(EndpointText, PortTextFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (size_t t = 0; t < results.size(); ++t) {
        // Each thread asks ports 1 to 199, choosing TCP when (p + t) is even, so threads whose t
        // has the same parity ask identical questions in the same order while sharing PortText's
        // cache.
        threads.emplace_back([t, &results] {
            for (uint16_t p = 1; p < 200; ++p) {
                results[t] += PortText(HostPortToNet(p), (p + t) % 2 == 0, true) + ",";
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Threads asking the same ports with the same protocols agree.
    for (size_t t = 2; t < results.size(); ++t) {
        // t % 2 picks thread 0 or 1 as the reference with the same protocol pattern; for t = 5 the
        // reference is thread 1.
        EXPECT_EQ(results[t], results[t % 2]);
    }
}

TEST(EndpointText, PidText) {
    EXPECT_EQ(PidText(0), "0");
    EXPECT_EQ(PidText(4242), "4242");
    // The id is unsigned: 0xFFFFFFFF prints as 4294967295, not -1.
    EXPECT_EQ(PidText(0xFFFFFFFFu), "4294967295");
}

}  // namespace
