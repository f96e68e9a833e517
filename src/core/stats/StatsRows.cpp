/*
 * Holds the fixed table of statistics rows for the TCP, UDP, IP and ICMP pages and the texts that
 * show their values and rates. Each page owns a contiguous run of kRows, described by its first
 * index and count in kPages, so StatsRowsOf returns a slice without copying; page lookups index
 * kPages by the enum value. The text functions format values by kind: switches and algorithms as
 * words, counts grouped in threes with blanks, rates with one decimal below 100.
 */
#include "core/stats/StatsRows.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"

namespace {

using K = StatsKind;
constexpr StatsPage kTcp = StatsPage::Tcp;
constexpr StatsPage kUdp = StatsPage::Udp;
constexpr StatsPage kIp = StatsPage::Ip;
constexpr StatsPage kIcmp = StatsPage::Icmp;

// The one mapping of every row to the system's counters. TCP has one counter set for
// both families; the ICMPv6 rows from 3 on are the per-type counters of the type named.
constexpr StatsRow kRows[] = {
    {kTcp, 0, 1, 447, K::RtoAlgorithm, "TcpRtoAlgorithm", nullptr},
    {kTcp, 0, 2, 448, K::Setting, "TcpRtoMin", nullptr},
    {kTcp, 0, 3, 449, K::Setting, "TcpRtoMax", nullptr},
    {kTcp, 0, 4, 450, K::MaxConn, "TcpMaxConn", nullptr},
    {kTcp, 0, 5, 451, K::Counter, "TcpActiveOpens", nullptr},
    {kTcp, 0, 6, 452, K::Counter, "TcpPassiveOpens", nullptr},
    {kTcp, 0, 7, 453, K::Counter, "TcpAttemptFails", nullptr},
    {kTcp, 0, 8, 454, K::Counter, "TcpEstabResets", nullptr},
    {kTcp, 0, 9, 455, K::Gauge, "TcpCurrEstab", nullptr},
    {kTcp, 0, 10, 456, K::Counter, "TcpInSegs", nullptr},
    {kTcp, 0, 11, 457, K::Counter, "TcpOutSegs", nullptr},
    {kTcp, 0, 12, 458, K::Counter, "TcpRetransSegs", nullptr},
    {kTcp, 0, 13, 459, K::Counter, "TcpInErrs", nullptr},
    {kTcp, 0, 14, 460, K::Counter, "TcpOutRsts", nullptr},
    {kTcp, 0, 15, 461, K::Gauge, "TcpNumConns", nullptr},

    {kUdp, 0, 1, 467, K::Counter, "UdpInDatagrams", "Udp6InDatagrams"},
    {kUdp, 0, 2, 468, K::Counter, "UdpOutDatagrams", "Udp6OutDatagrams"},
    {kUdp, 0, 3, 469, K::Counter, "UdpNoPorts", "Udp6NoPorts"},
    {kUdp, 0, 4, 470, K::Counter, "UdpInErrors", "Udp6InErrors"},
    {kUdp, 0, 5, 471, K::Gauge, "UdpNumAddrs", "Udp6NumAddrs"},

    {kIp, 0, 1, 473, K::Forwarding, "IpForwarding", "Ip6Forwarding"},
    {kIp, 0, 2, 474, K::Setting, "IpDefaultTTL", "Ip6DefaultTTL"},
    {kIp, 0, 3, 475, K::Counter, "IpInReceives", "Ip6InReceives"},
    {kIp, 0, 4, 476, K::Counter, "IpInHdrErrors", "Ip6InHdrErrors"},
    {kIp, 0, 5, 477, K::Counter, "IpInAddrErrors", "Ip6InAddrErrors"},
    {kIp, 0, 6, 478, K::Counter, "IpForwDatagrams", "Ip6OutForwDatagrams"},
    {kIp, 0, 7, 479, K::Counter, "IpInUnknownProtos", "Ip6InUnknownProtos"},
    {kIp, 0, 8, 480, K::Counter, "IpInDiscards", "Ip6InDiscards"},
    {kIp, 0, 9, 481, K::Counter, "IpInDelivers", "Ip6InDelivers"},
    {kIp, 0, 10, 482, K::Counter, "IpOutRequests", "Ip6OutRequests"},
    // Linux counts no routing discards of its own: the row reads not available.
    {kIp, 0, 11, 483, K::Counter, "IpRoutingDiscards", "Ip6RoutingDiscards"},
    {kIp, 0, 12, 484, K::Counter, "IpOutDiscards", "Ip6OutDiscards"},
    {kIp, 0, 13, 485, K::Counter, "IpOutNoRoutes", "Ip6OutNoRoutes"},
    {kIp, 0, 14, 486, K::Counter, "IpReasmTimeout", "Ip6ReasmTimeout"},
    {kIp, 0, 15, 487, K::Counter, "IpReasmReqds", "Ip6ReasmReqds"},
    {kIp, 0, 16, 488, K::Counter, "IpReasmOKs", "Ip6ReasmOKs"},
    {kIp, 0, 17, 489, K::Counter, "IpReasmFails", "Ip6ReasmFails"},
    {kIp, 0, 18, 490, K::Counter, "IpFragOKs", "Ip6FragOKs"},
    {kIp, 0, 19, 491, K::Counter, "IpFragFails", "Ip6FragFails"},
    {kIp, 0, 20, 492, K::Counter, "IpFragCreates", "Ip6FragCreates"},
    {kIp, 0, 21, 493, K::Gauge, "IpNumIf", "Ip6NumIf"},
    {kIp, 0, 22, 494, K::Gauge, "IpNumAddr", "Ip6NumAddr"},
    {kIp, 0, 23, 495, K::Gauge, "IpNumRoutes", "Ip6NumRoutes"},

    {kIcmp, 0, 1, 499, K::Counter, "IcmpInMsgs", "IcmpOutMsgs"},
    {kIcmp, 0, 2, 500, K::Counter, "IcmpInErrors", "IcmpOutErrors"},
    {kIcmp, 0, 3, 501, K::Counter, "IcmpInDestUnreachs", "IcmpOutDestUnreachs"},
    {kIcmp, 0, 4, 502, K::Counter, "IcmpInTimeExcds", "IcmpOutTimeExcds"},
    {kIcmp, 0, 5, 503, K::Counter, "IcmpInParmProbs", "IcmpOutParmProbs"},
    {kIcmp, 0, 6, 504, K::Counter, "IcmpInSrcQuenchs", "IcmpOutSrcQuenchs"},
    {kIcmp, 0, 7, 505, K::Counter, "IcmpInRedirects", "IcmpOutRedirects"},
    {kIcmp, 0, 8, 506, K::Counter, "IcmpInEchos", "IcmpOutEchos"},
    {kIcmp, 0, 9, 507, K::Counter, "IcmpInEchoReps", "IcmpOutEchoReps"},
    {kIcmp, 0, 10, 508, K::Counter, "IcmpInTimestamps", "IcmpOutTimestamps"},
    {kIcmp, 0, 11, 509, K::Counter, "IcmpInTimestampReps", "IcmpOutTimestampReps"},
    {kIcmp, 0, 12, 510, K::Counter, "IcmpInAddrMasks", "IcmpOutAddrMasks"},
    {kIcmp, 0, 13, 511, K::Counter, "IcmpInAddrMaskReps", "IcmpOutAddrMaskReps"},

    {kIcmp, 1, 1, 499, K::Counter, "Icmp6InMsgs", "Icmp6OutMsgs"},
    {kIcmp, 1, 2, 500, K::Counter, "Icmp6InErrors", "Icmp6OutErrors"},
    {kIcmp, 1, 3, 501, K::Counter, "Icmp6InType1", "Icmp6OutType1"},
    {kIcmp, 1, 4, 615, K::Counter, "Icmp6InType2", "Icmp6OutType2"},
    {kIcmp, 1, 5, 502, K::Counter, "Icmp6InType3", "Icmp6OutType3"},
    {kIcmp, 1, 6, 503, K::Counter, "Icmp6InType4", "Icmp6OutType4"},
    {kIcmp, 1, 7, 506, K::Counter, "Icmp6InType128", "Icmp6OutType128"},
    {kIcmp, 1, 8, 507, K::Counter, "Icmp6InType129", "Icmp6OutType129"},
    {kIcmp, 1, 9, 766, K::Counter, "Icmp6InType130", "Icmp6OutType130"},
    {kIcmp, 1, 10, 767, K::Counter, "Icmp6InType131", "Icmp6OutType131"},
    {kIcmp, 1, 11, 768, K::Counter, "Icmp6InType132", "Icmp6OutType132"},
    {kIcmp, 1, 12, 769, K::Counter, "Icmp6InType133", "Icmp6OutType133"},
    {kIcmp, 1, 13, 770, K::Counter, "Icmp6InType134", "Icmp6OutType134"},
    {kIcmp, 1, 14, 771, K::Counter, "Icmp6InType135", "Icmp6OutType135"},
    {kIcmp, 1, 15, 772, K::Counter, "Icmp6InType136", "Icmp6OutType136"},
    {kIcmp, 1, 16, 773, K::Counter, "Icmp6InType137", "Icmp6OutType137"},
    {kIcmp, 1, 17, 774, K::Counter, "Icmp6InType138", "Icmp6OutType138"},
};

// Where one page's rows sit in kRows, and the texts for its tab and title.
struct PageFacts {
    std::string_view name;
    int tabText;
    int titleText;
    size_t first;
    size_t count;
};

// Entries must follow the enum order of StatsPage, since Facts indexes by its value; the runs
// follow each other: 0+15=15, 15+5=20, 20+23=43, 43+30=73.
constexpr std::array<PageFacts, kStatsPageCount> kPages = {{
    {"TCP", 430, 466, 0, 15},
    {"UDP", 431, 472, 15, 5},
    {"IP", 432, 496, 20, 23},
    {"ICMP", 433, 512, 43, 30},
}};

// Ties the table's length to the last page's end, 43 plus 30; a row added or removed must change
// both.
static_assert(std::size(kRows) == 73, "every row of the four pages");

const PageFacts& Facts(StatsPage page) {
    // No range check: page must be one of the kStatsPageCount values.
    return kPages[static_cast<size_t>(page)];
}

}  // namespace

std::span<const StatsRow> StatsRows() {
    return kRows;
}

std::span<const StatsRow> StatsRowsOf(StatsPage page) {
    const PageFacts& facts = Facts(page);
    // Example: the UDP page gives rows 15 to 19.
    return std::span<const StatsRow>(kRows).subspan(facts.first, facts.count);
}

std::string_view StatsPageName(StatsPage page) {
    return Facts(page).name;
}

int StatsPageTabText(StatsPage page) {
    return Facts(page).tabText;
}

int StatsPageTitleText(StatsPage page) {
    return Facts(page).titleText;
}

bool StatsPageHasV6(StatsPage page) {
    // TCP rows have a null second name, so only the other pages have IPv6 values.
    return page != StatsPage::Tcp;
}

std::string GroupedNumber(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    // Room for a blank per three digits, a little more than needed at most.
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A blank goes before each digit whose count of digits from it to the end is a multiple of
        // three: 1234567 gives 1 234 567.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ' ';
        }
        out += digits[i];
    }
    return out;
}

std::string GroupedNumber(int64_t value, bool negativeAllowed) {
    if (value >= 0 || !negativeAllowed) {
        return GroupedNumber(static_cast<uint64_t>(value));
    }
    // Negates in unsigned arithmetic, so even the smallest int64 value gets its magnitude without
    // overflow; with negativeAllowed false a negative value is shown as its unsigned bit pattern.
    return "-" + GroupedNumber(~static_cast<uint64_t>(value) + 1);
}

bool StatsKindIsText(StatsKind kind) {
    return kind == StatsKind::RtoAlgorithm || kind == StatsKind::Forwarding;
}

bool StatsKindHasRate(StatsKind kind) {
    return kind == StatsKind::Counter || kind == StatsKind::Gauge;
}

std::string StatsValueText(StatsKind kind, std::optional<uint64_t> value) {
    if (!value) {
        return Text(IDS_NOT_AVAILABLE);
    }
    switch (kind) {
        case StatsKind::RtoAlgorithm:
            // Values 2 and 4 each have their own text; any other value gets a third.
            return Text(*value == 2 ? 462 : *value == 4 ? 463 : 464);
        case StatsKind::MaxConn:
            // The all-ones value, -1 as a signed number, gets its own text; other values are shown
            // signed.
            if (static_cast<int64_t>(*value) == -1) {
                return Text(IDS_TCP_MAX_CONN_DYNAMIC);
            }
            return GroupedNumber(static_cast<int64_t>(*value), true);
        case StatsKind::Forwarding:
            // Only 1 reads as on; every other value reads as off.
            return Text(*value == 1 ? IDS_STAT_FORWARDING_ON : IDS_STAT_FORWARDING_OFF);
        default:
            return GroupedNumber(*value);
    }
}

std::string StatsRateText(std::optional<double> rate) {
    // No rate, and an infinite or NaN rate, show as empty text.
    if (!rate || !std::isfinite(*rate)) {
        return {};
    }
    const double r = *rate;
    // From 99.95 on, one decimal would round to 100.0 or more, so the rate is rounded to a whole
    // number and grouped: 12345.6 gives 12 346.
    if (std::fabs(r) >= 99.95) {
        return GroupedNumber(static_cast<int64_t>(std::llround(r)), true);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", r);
    std::string out = text;
    // A trailing .0 is dropped, so 3.0 prints as 3 while 2.46 prints as 2.5.
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) {
        out.resize(out.size() - 2);
    }
    // A small negative rate such as -0.04 prints as -0.0, becomes -0 above and is shown as 0.
    if (out == "-0") {
        out = "0";
    }
    return out;
}
