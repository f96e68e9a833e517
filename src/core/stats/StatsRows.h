#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The four protocol pages of the statistics tab, in tab order.
enum class StatsPage { Tcp = 0, Udp = 1, Ip = 2, Icmp = 3 };
inline constexpr int kStatsPageCount = 4;

// How a row's value reads and whether it has a rate.
enum class StatsKind {
    Counter,       // grows; going backwards is a reset, which has no rate
    Gauge,         // a count of things present now; rises and falls
    Setting,       // a configured value; no rate
    RtoAlgorithm,  // shown as a text; no rate
    MaxConn,       // -1 is shown as "dynamic"; no rate
    Forwarding,    // 1 on, anything else off; no rate
};

// One row of a protocol page and the system counters behind its two value cells: IPv4
// and IPv6 (TCP, UDP, IP) or incoming and outgoing (ICMP). `second` is null where the
// system keeps a single counter for both families (TCP): the page then has one value
// column.
struct StatsRow {
    StatsPage page;
    int block;   // ICMP: 0 for the IPv4 block, 1 for IPv6; 0 on the other pages
    int number;  // 1-based within its block
    int nameText;
    StatsKind kind;
    const char* first;
    const char* second;
};

// Every row of the four pages: TCP, UDP, IP, then ICMP's IPv4 block and IPv6 block.
std::span<const StatsRow> StatsRows();
// The rows of one page, in page order.
std::span<const StatsRow> StatsRowsOf(StatsPage page);

// "TCP", "UDP", "IP", "ICMP".
std::string_view StatsPageName(StatsPage page);
// The text numbers of the page's tab caption and of its report title.
int StatsPageTabText(StatsPage page);
int StatsPageTitleText(StatsPage page);
// True when the page has an IPv6 column (or, for ICMP, an IPv6 block).
bool StatsPageHasV6(StatsPage page);

// Decimal with a blank between groups of three digits from the right: 1234567 gives
// "1 234 567". Negative numbers keep their sign in front.
std::string GroupedNumber(uint64_t value);
std::string GroupedNumber(int64_t value, bool negativeAllowed);

// The cell text of a value of `kind`; no value gives the not-available text.
std::string StatsValueText(StatsKind kind, std::optional<uint64_t> value);
// A rate in changes per second: whole numbers from 100 up, one decimal below (a
// trailing ".0" dropped); no rate gives an empty text.
std::string StatsRateText(std::optional<double> rate);
// True for the kinds whose value the page shows as a text, not a number.
bool StatsKindIsText(StatsKind kind);
bool StatsKindHasRate(StatsKind kind);
