/*
 * Reads the system's IP, TCP, UDP and ICMP counters for IPv4 and IPv6 into one map. Each key is a
 * group prefix followed by a counter name. The three tables of pointers to members let one Put
 * template copy any of the stats structures. A query that fails leaves its keys out. ICMP is
 * copied by hand because its counters sit in nested structs and arrays.
 */
#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/ProtocolStatistics.h"

namespace platform {

namespace {

// Links a counter's key suffix to the DWORD member that holds it, so one loop serves every stats
// structure.
template <typename Stats>
struct Field {
    const char* name;
    DWORD Stats::*member;
};

// The same table serves IPv4 and IPv6: the keys become "IpInReceives" and "Ip6InReceives".
constexpr Field<MIB_IPSTATS> kIpFields[] = {
    {"Forwarding", &MIB_IPSTATS::dwForwarding},
    {"DefaultTTL", &MIB_IPSTATS::dwDefaultTTL},
    {"InReceives", &MIB_IPSTATS::dwInReceives},
    {"InHdrErrors", &MIB_IPSTATS::dwInHdrErrors},
    {"InAddrErrors", &MIB_IPSTATS::dwInAddrErrors},
    {"ForwDatagrams", &MIB_IPSTATS::dwForwDatagrams},
    {"InUnknownProtos", &MIB_IPSTATS::dwInUnknownProtos},
    {"InDiscards", &MIB_IPSTATS::dwInDiscards},
    {"InDelivers", &MIB_IPSTATS::dwInDelivers},
    {"OutRequests", &MIB_IPSTATS::dwOutRequests},
    {"OutDiscards", &MIB_IPSTATS::dwOutDiscards},
    {"OutNoRoutes", &MIB_IPSTATS::dwOutNoRoutes},
    {"ReasmTimeout", &MIB_IPSTATS::dwReasmTimeout},
    {"ReasmReqds", &MIB_IPSTATS::dwReasmReqds},
    {"ReasmOKs", &MIB_IPSTATS::dwReasmOks},
    {"ReasmFails", &MIB_IPSTATS::dwReasmFails},
    {"FragOKs", &MIB_IPSTATS::dwFragOks},
    {"FragFails", &MIB_IPSTATS::dwFragFails},
    {"FragCreates", &MIB_IPSTATS::dwFragCreates},
    {"NumIf", &MIB_IPSTATS::dwNumIf},
    {"NumAddr", &MIB_IPSTATS::dwNumAddr},
    {"NumRoutes", &MIB_IPSTATS::dwNumRoutes},
};

// TCP is read for IPv4 only, so only "Tcp"-prefixed keys are written.
constexpr Field<MIB_TCPSTATS> kTcpFields[] = {
    {"RtoAlgorithm", &MIB_TCPSTATS::dwRtoAlgorithm},
    {"RtoMin", &MIB_TCPSTATS::dwRtoMin},
    {"RtoMax", &MIB_TCPSTATS::dwRtoMax},
    {"MaxConn", &MIB_TCPSTATS::dwMaxConn},
    {"ActiveOpens", &MIB_TCPSTATS::dwActiveOpens},
    {"PassiveOpens", &MIB_TCPSTATS::dwPassiveOpens},
    {"AttemptFails", &MIB_TCPSTATS::dwAttemptFails},
    {"EstabResets", &MIB_TCPSTATS::dwEstabResets},
    {"CurrEstab", &MIB_TCPSTATS::dwCurrEstab},
    {"InSegs", &MIB_TCPSTATS::dwInSegs},
    {"OutSegs", &MIB_TCPSTATS::dwOutSegs},
    {"RetransSegs", &MIB_TCPSTATS::dwRetransSegs},
    {"InErrs", &MIB_TCPSTATS::dwInErrs},
    {"OutRsts", &MIB_TCPSTATS::dwOutRsts},
    {"NumConns", &MIB_TCPSTATS::dwNumConns},
};

// Used for both "Udp" and "Udp6" keys.
constexpr Field<MIB_UDPSTATS> kUdpFields[] = {
    {"InDatagrams", &MIB_UDPSTATS::dwInDatagrams}, {"NoPorts", &MIB_UDPSTATS::dwNoPorts},
    {"InErrors", &MIB_UDPSTATS::dwInErrors},       {"OutDatagrams", &MIB_UDPSTATS::dwOutDatagrams},
    {"NumAddrs", &MIB_UDPSTATS::dwNumAddrs},
};

// The IPv4 ICMP message types by the names of their counters.
constexpr std::pair<int, const char*> kIcmpTypes[] = {
    {0, "EchoReps"},       {3, "DestUnreachs"}, {4, "SrcQuenchs"},    {5, "Redirects"},
    {8, "Echos"},          {11, "TimeExcds"},   {12, "ParmProbs"},    {13, "Timestamps"},
    {14, "TimestampReps"}, {17, "AddrMasks"},   {18, "AddrMaskReps"},
};

// N is deduced from the table, so adding a row needs no other change.
template <typename Stats, size_t N>
void Put(CounterSnapshot& out, const std::string& group, const Stats& stats,
         const Field<Stats> (&fields)[N]) {
    for (const auto& field : fields) {
        // A DWORD of all ones is the dynamic -1 (TcpMaxConn): kept as its two's complement.
        const DWORD value = stats.*field.member;
        // 0xFFFFFFFF becomes 0xFFFFFFFFFFFFFFFF; any other value, such as 5, keeps its value.
        out.values[group + field.name] =
            value == 0xFFFFFFFFu ? ~uint64_t{0} : static_cast<uint64_t>(value);
    }
}

class ProtocolStatisticsWindows final : public IProtocolStatistics {
public:
    void Read(CounterSnapshot& out) override {
        // Clearing first means a query that fails now leaves no stale value from an earlier Read.
        out.values.clear();
        // Set to false here; the ICMPv6 loop below writes every type from 0 to 255.
        out.icmp6TypesSparse = false;
        MIB_IPSTATS ip{};
        if (GetIpStatisticsEx(&ip, AF_INET) == NO_ERROR) {
            Put(out, "Ip", ip, kIpFields);
        }
        // `ip` is reused for the IPv6 query, which fills it again.
        if (GetIpStatisticsEx(&ip, AF_INET6) == NO_ERROR) {
            Put(out, "Ip6", ip, kIpFields);
        }
        MIB_TCPSTATS tcp{};
        if (GetTcpStatisticsEx(&tcp, AF_INET) == NO_ERROR) {
            Put(out, "Tcp", tcp, kTcpFields);
        }
        MIB_UDPSTATS udp{};
        if (GetUdpStatisticsEx(&udp, AF_INET) == NO_ERROR) {
            Put(out, "Udp", udp, kUdpFields);
        }
        if (GetUdpStatisticsEx(&udp, AF_INET6) == NO_ERROR) {
            Put(out, "Udp6", udp, kUdpFields);
        }
        MIB_ICMP_EX icmp{};
        if (GetIcmpStatisticsEx(&icmp, AF_INET) == NO_ERROR) {
            // These counters are only widened: the all-ones mapping that Put applies is not used
            // for ICMP.
            out.values["IcmpInMsgs"] = icmp.icmpInStats.dwMsgs;
            out.values["IcmpInErrors"] = icmp.icmpInStats.dwErrors;
            out.values["IcmpOutMsgs"] = icmp.icmpOutStats.dwMsgs;
            out.values["IcmpOutErrors"] = icmp.icmpOutStats.dwErrors;
            for (const auto& [type, name] : kIcmpTypes) {
                // The message type indexes the count array: type 8 fills "IcmpInEchos" and
                // "IcmpOutEchos".
                out.values[std::string("IcmpIn") + name] = icmp.icmpInStats.rgdwTypeCount[type];
                out.values[std::string("IcmpOut") + name] = icmp.icmpOutStats.rgdwTypeCount[type];
            }
        }
        if (GetIcmpStatisticsEx(&icmp, AF_INET6) == NO_ERROR) {
            out.values["Icmp6InMsgs"] = icmp.icmpInStats.dwMsgs;
            out.values["Icmp6InErrors"] = icmp.icmpInStats.dwErrors;
            out.values["Icmp6OutMsgs"] = icmp.icmpOutStats.dwMsgs;
            out.values["Icmp6OutErrors"] = icmp.icmpOutStats.dwErrors;
            // Writes 512 keys, from "Icmp6InType0" to "Icmp6OutType255", whether or not a count is
            // zero.
            for (int type = 0; type < 256; ++type) {
                out.values["Icmp6InType" + std::to_string(type)] =
                    icmp.icmpInStats.rgdwTypeCount[type];
                out.values["Icmp6OutType" + std::to_string(type)] =
                    icmp.icmpOutStats.rgdwTypeCount[type];
            }
        }
    }
};

}  // namespace

std::unique_ptr<IProtocolStatistics> CreateProtocolStatistics() {
    return std::make_unique<ProtocolStatisticsWindows>();
}

}  // namespace platform
