// The counter tables of the kernel: captured texts of older and newer kernels, damaged
// texts, and the real tables of this machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/stats/StatsCounters.h"
#include "core/stats/StatsRows.h"
#include "platform/ProtocolStatistics.h"
#include "platform/linux/SnmpText.h"

namespace {

using platform::CounterSnapshot;
using platform::linux_impl::ParseSnmp;
using platform::linux_impl::ParseSnmp6;

// /proc/net/snmp of a 2.6.32 kernel: no checksum-error fields, six UDP fields.
constexpr const char* kSnmpOld =
    "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams "
    "InUnknownProtos InDiscards InDelivers OutRequests OutDiscards OutNoRoutes ReasmTimeout "
    "ReasmReqds ReasmOKs ReasmFails FragOKs FragFails FragCreates\n"
    "Ip: 2 64 4958 0 0 0 0 0 4956 4281 0 0 0 0 0 0 0 0 0\n"
    "Icmp: InMsgs InErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs InRedirects "
    "InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps OutMsgs "
    "OutErrors OutDestUnreachs OutTimeExcds OutParmProbs OutSrcQuenchs OutRedirects OutEchos "
    "OutEchoReps OutTimestamps OutTimestampReps OutAddrMasks OutAddrMaskReps\n"
    "Icmp: 12 0 12 0 0 0 0 0 0 0 0 0 0 13 0 12 0 0 0 0 1 0 0 0 0 0\n"
    "IcmpMsg: InType3 OutType3\n"
    "IcmpMsg: 12 12\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
    "EstabResets CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts\n"
    "Tcp: 1 200 120000 -1 86 1 0 0 3 4642 4035 0 0 2\n"
    "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
    "Udp: 260 12 0 272 0 0\n"
    "UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\n"
    "UdpLite: 0 0 0 0 0 0\n";

// A 6.x kernel: OutTransmits, the ICMP rate limits and more UDP fields have come; the
// segment counters have passed 32 bits.
constexpr const char* kSnmpNew =
    "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams "
    "InUnknownProtos InDiscards InDelivers OutRequests OutDiscards OutNoRoutes ReasmTimeout "
    "ReasmReqds ReasmOKs ReasmFails FragOKs FragFails FragCreates OutTransmits\n"
    "Ip: 1 64 1784 0 0 7 0 0 1784 1118 0 0 0 0 0 0 0 0 0 1118\n"
    "Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs "
    "InRedirects InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps "
    "OutMsgs OutErrors OutRateLimitGlobal OutRateLimitHost OutDestUnreachs OutTimeExcds "
    "OutParmProbs OutSrcQuenchs OutRedirects OutEchos OutEchoReps OutTimestamps "
    "OutTimestampReps OutAddrMasks OutAddrMaskReps\n"
    "Icmp: 5 0 0 1 0 0 0 0 4 0 0 0 0 0 9 0 0 0 0 0 0 0 0 0 4 0 0 0 0\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
    "EstabResets CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
    "Tcp: 1 200 120000 -1 14 2 0 0 0 6442450944 5000000000 17 0 2 0\n"
    "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors InCsumErrors "
    "IgnoredMulti MemErrors\n"
    "Udp: 29 3 0 30 0 0 0 0 0\n";

// The name is the group prefix joined to the field name; an empty value means Find must fail for
// that name.
struct Expect {
    const char* name;
    std::optional<uint64_t> value;  // nothing: the counter must be missing
};

struct SnmpCase {
    const char* what;
    std::string text;
    std::vector<Expect> expect;
};

// Presence is checked first, and the value is compared only when the counter is both found and
// expected.
void Check(const CounterSnapshot& s, const std::vector<Expect>& expect, const char* what) {
    for (const Expect& e : expect) {
        uint64_t value = 0;
        const bool found = s.Find(e.name, value);
        EXPECT_EQ(found, e.value.has_value()) << what << ": " << e.name;
        if (found && e.value) {
            EXPECT_EQ(value, *e.value) << what << ": " << e.name;
        }
    }
}

// ParseSnmp pairs each header line with the value line that follows it in the same group, naming
// each counter as group plus field, for example Tcp and InSegs as TcpInSegs.
TEST(SnmpText, ReadsFieldsByTheirNames) {
    // Kept as std::string so the cases below can cut substrings out of it.
    const std::string old = kSnmpOld;
    // A MaxConn of -1 must read as all bits set. Adding 14 to the position of "Tcp: 1 200" ends
    // the text at "Tcp: 1 200 120" with no line feed, so the whole Tcp group is lost, including
    // RtoMin before the cut, while Ip survives. A value line with no line feed is ignored
    // entirely. Missing trailing values leave their counters absent. A header followed by another
    // group's header is dropped. "x64", "-" and 2^64 are rejected; 2^64-1 fits.
    const SnmpCase kCases[] = {
        {"2.6 kernel",
         old,
         {{"TcpInSegs", 4642},
          {"TcpMaxConn", ~uint64_t{0}},
          {"TcpOutRsts", 2},
          {"TcpInCsumErrors", std::nullopt},
          {"UdpNoPorts", 12},
          {"UdpOutDatagrams", 272},
          {"UdpLiteOutDatagrams", 0},
          {"IcmpOutMsgs", 13},
          {"IcmpOutEchos", 1},
          {"IcmpMsgInType3", 12},
          {"IpForwarding", 2},
          {"IpOutTransmits", std::nullopt}}},
        {"6.x kernel",
         kSnmpNew,
         {{"TcpInSegs", 6442450944ULL},
          {"TcpOutSegs", 5000000000ULL},
          {"TcpRetransSegs", 17},
          {"IcmpInEchos", 4},
          {"IcmpOutEchoReps", 4},
          {"IcmpOutMsgs", 9},
          {"IpForwarding", 1},
          {"IpForwDatagrams", 7},
          {"IpOutTransmits", 1118},
          {"UdpNoPorts", 3}}},
        {"fields reordered and one dropped",
         "Tcp: OutRsts InSegs RtoMin ActiveOpens\nTcp: 9 77 200 5\n",
         {{"TcpOutRsts", 9},
          {"TcpInSegs", 77},
          {"TcpRtoMin", 200},
          {"TcpActiveOpens", 5},
          {"TcpRetransSegs", std::nullopt}}},
        {"cut off inside the TCP values",
         old.substr(0, old.find("Tcp: 1 200") + 14),
         {{"IpInReceives", 4958},
          {"TcpRtoMin", std::nullopt},
          {"TcpInSegs", std::nullopt},
          {"UdpInDatagrams", std::nullopt}}},
        {"cut off after a header line",
         old.substr(0, old.find("Tcp: 1 200")),
         {{"IcmpInMsgs", 12}, {"TcpRtoMin", std::nullopt}}},
        {"no line feed at the end",
         "Udp: InDatagrams NoPorts\nUdp: 4 5",
         {{"UdpInDatagrams", std::nullopt}, {"UdpNoPorts", std::nullopt}}},
        {"fewer values than names",
         "Udp: InDatagrams NoPorts InErrors\nUdp: 4 5\n",
         {{"UdpInDatagrams", 4}, {"UdpNoPorts", 5}, {"UdpInErrors", std::nullopt}}},
        {"value line of another group",
         "Udp: InDatagrams NoPorts\nTcp: RtoMin\nTcp: 200\n",
         {{"UdpInDatagrams", std::nullopt}, {"TcpRtoMin", 200}}},
        {"values that are no numbers",
         "Ip: Forwarding DefaultTTL InReceives OutRequests\nIp: 1 x64 -  18446744073709551616\n"
         "Udp: InDatagrams\nUdp: 18446744073709551615\n",
         {{"IpForwarding", 1},
          {"IpDefaultTTL", std::nullopt},
          {"IpInReceives", std::nullopt},
          {"IpOutRequests", std::nullopt},
          {"UdpInDatagrams", ~uint64_t{0}}}},
        {"empty", "", {{"TcpInSegs", std::nullopt}}},
    };
    // A fresh snapshot per case keeps counters from carrying over between cases.
    for (const SnmpCase& c : kCases) {
        CounterSnapshot s;
        ParseSnmp(c.text, s);
        Check(s, c.expect, c.what);
    }
}

// ParseSnmp6 expects exactly a name and a value per line, separated by spaces or tabs. Lines with
// extra or missing fields and an unterminated last line are skipped, and blank lines do not
// disturb the lines after them.
TEST(SnmpText, ReadsSnmp6NameValueLines) {
    const SnmpCase kCases[] = {
        {"as the kernel writes it",
         "Ip6InReceives                   \t1\nIcmp6InMsgs                     \t3\n"
         "Icmp6OutType135                 \t4\nUdp6InDatagrams                 \t"
         "12345678901234\n",
         {{"Ip6InReceives", 1},
          {"Icmp6InMsgs", 3},
          {"Icmp6OutType135", 4},
          {"Udp6InDatagrams", 12345678901234ULL},
          {"Icmp6InType1", std::nullopt}}},
        {"last line cut off",
         "Ip6InReceives 10\nIp6InDelivers 12",
         {{"Ip6InReceives", 10}, {"Ip6InDelivers", std::nullopt}}},
        {"stray fields",
         "Ip6InReceives 10 11\nIp6InDelivers\n\nIp6OutRequests 5\n",
         {{"Ip6InReceives", std::nullopt}, {"Ip6InDelivers", std::nullopt}, {"Ip6OutRequests", 5}}},
    };
    for (const SnmpCase& c : kCases) {
        CounterSnapshot s;
        ParseSnmp6(c.text, s);
        Check(s, c.expect, c.what);
    }
}

// Both calls fill the same struct, the first with IPv4 lines and the second with IPv6 lines; the
// flags set by the first call stay set.
TEST(SnmpText, SocketCounts) {
    platform::linux_impl::SocketCounts counts;
    platform::linux_impl::ParseSockstat(
        "sockets: used 17\nTCP: inuse 5 orphan 0 tw 3 alloc 7 mem 1\nUDP: inuse 2 mem 0\n"
        "UDPLITE: inuse 0\n",
        counts);
    platform::linux_impl::ParseSockstat("TCP6: inuse 4\nUDP6: inuse 1\n", counts);
    EXPECT_TRUE(counts.tcpRead && counts.tcp6Read && counts.udpRead && counts.udp6Read);
    EXPECT_EQ(counts.tcpInUse, 5u);
    // The TIME_WAIT count comes from the "tw" field.
    EXPECT_EQ(counts.tcpTimeWait, 3u);
    EXPECT_EQ(counts.tcp6InUse, 4u);
    EXPECT_EQ(counts.udpInUse, 2u);
    EXPECT_EQ(counts.udp6InUse, 1u);

    // A TCP line without its TIME_WAIT count gives no connection count at all.
    platform::linux_impl::SocketCounts partial;
    // Without "tw" the TCP line counts as unread, even though inuse is present.
    platform::linux_impl::ParseSockstat("TCP: inuse 5 orphan 0\n", partial);
    EXPECT_FALSE(partial.tcpRead);
}

// Every row of the pages finds its counter in this machine's tables, except the one
// the kernel does not keep.
TEST(ProtocolStatistics, EveryRowFindsItsCounterOnThisKernel) {
    CounterSnapshot s;
    // Reads this machine's live tables; without TcpInSegs the snmp table could not be read at all.
    platform::CreateProtocolStatistics()->Read(s);
    uint64_t probe = 0;
    ASSERT_TRUE(s.Find("TcpInSegs", probe)) << "no /proc/net/snmp";
    // IPv6 may be disabled; then every row name containing the character '6' is skipped.
    const bool ipv6 = s.Find("Ip6InReceives", probe);
    for (const StatsRow& row : StatsRows()) {
        for (int cell = 0; cell < 2; ++cell) {
            // Each row has two cells, and either may be null.
            const char* name = cell == 0 ? row.first : row.second;
            if (!name || std::string(name).find("RoutingDiscards") != std::string::npos) {
                continue;
            }
            if (!ipv6 && (std::string(name).find('6') != std::string::npos)) {
                continue;
            }
            // StatsCounters::Lookup is used rather than Find, so each row is checked through the
            // same lookup the pages use.
            EXPECT_TRUE(StatsCounters::Lookup(s, name).has_value()) << name;
        }
    }
    // RoutingDiscards is the one counter the kernel does not keep, so it must stay absent.
    EXPECT_FALSE(StatsCounters::Lookup(s, "IpRoutingDiscards").has_value());
    // Loopback is always there, with its address.
    ASSERT_TRUE(s.Find("IpNumIf", probe));
    // The loopback interface and its address guarantee that both IpNumIf and IpNumAddr are at
    // least 1.
    EXPECT_GE(probe, 1u);
    ASSERT_TRUE(s.Find("IpNumAddr", probe));
    EXPECT_GE(probe, 1u);
}

}  // namespace
