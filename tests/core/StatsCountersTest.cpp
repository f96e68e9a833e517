/*
 * Checks the table that lays out the statistics pages, the formatting of numbers, values and
 * rates, the rate computed between two readings, and StatsCounters, which folds timed counter
 * snapshots into values, rates and a history limited in time. StatsRows and StatsRowsOf give the
 * shared row table. RowIndex finds a row by page, block and number, and the counter tests read
 * through that index plus a slot of 0 or 1, which picks the row's first or second counter name.
 * Tests needing translated texts use StatsTexts, which loads the shipped English file.
 * StatsCounters gets its readings in call order with their times, and a rate needs two of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/stats/StatsCounters.h"
#include "core/stats/StatsRows.h"
#include "platform/ProtocolStatistics.h"

namespace {

// The language table is global, so it is emptied before loading and again after the test;
// otherwise the English texts would leak into tests that expect an empty table.
class StatsTexts : public ::testing::Test {
protected:
    // The path is built from RV_SOURCE_DIR so the shipped English file is read, not a copy.
    StatsTexts() {
        ClearLanguageTable();
        EXPECT_TRUE(LoadLanguageFile(std::string(RV_SOURCE_DIR) + "/data/Language/English.rc"));
    }
    ~StatsTexts() override { ClearLanguageTable(); }
};

// A linear search over the whole table. With no match it records a failure and returns 0, so
// callers still index a real row instead of reading past the end. For example, RowIndex(Tcp, 0,
// 10) is the tenth row of TCP's first block.
size_t RowIndex(StatsPage page, int block, int number) {
    const auto rows = StatsRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].page == page && rows[i].block == block && rows[i].number == number) {
            return i;
        }
    }
    ADD_FAILURE() << "no row " << number;
    return 0;
}

// Expected sizes: TCP 15, UDP 5, IP 23 and ICMP 30, of which 17 sit in block 1. Together the four
// pages cover 73 rows, which must be the whole table.
TEST(StatsRowsTest, PagesHoldTheirRowsNumberedFromOneInEachBlock) {
    const struct {
        StatsPage page;
        size_t rows;
        size_t v6Block;
    } kPages[] = {{StatsPage::Tcp, 15, 0},
                  {StatsPage::Udp, 5, 0},
                  {StatsPage::Ip, 23, 0},
                  {StatsPage::Icmp, 30, 17}};
    size_t total = 0;
    for (const auto& expected : kPages) {
        const auto rows = StatsRowsOf(expected.page);
        ASSERT_EQ(rows.size(), expected.rows) << StatsPageName(expected.page);
        total += rows.size();
        int block = 0;
        int number = 0;
        size_t v6 = 0;
        // Numbering restarts at 1 in each block, and a block may only rise by one, so the rows of
        // a page must run 1, 2, 3 … in block 0 and then 1, 2, 3 … in block 1.
        for (const StatsRow& row : rows) {
            EXPECT_EQ(row.page, expected.page);
            if (row.block != block) {
                EXPECT_EQ(row.block, block + 1) << "blocks come in order";
                block = row.block;
                number = 0;
            }
            EXPECT_EQ(row.number, ++number) << StatsPageName(expected.page);
            // Only rows in block 1 are counted, so every page but ICMP must have none.
            v6 += row.block == 1 ? 1 : 0;
            // ASSERT stops this page's walk because the next check prints row.first.
            ASSERT_NE(row.first, nullptr);
            // Only TCP shares one counter set between the families.
            EXPECT_EQ(row.second == nullptr, expected.page == StatsPage::Tcp) << row.first;
        }
        EXPECT_EQ(v6, expected.v6Block);
    }
    EXPECT_EQ(total, StatsRows().size());
}

// insert returns false as its second value when the name is already there, so a counter named in
// two rows, or twice in one row, fails. Null second names (all TCP rows) are skipped.
TEST(StatsRowsTest, NoCounterIsShownTwice) {
    std::set<std::string> names;
    for (const StatsRow& row : StatsRows()) {
        for (const char* name : {row.first, row.second}) {
            if (name) {
                EXPECT_TRUE(names.insert(name).second) << name;
            }
        }
    }
}

// Spot checks by position: each case names the row, its text number and its counter names. A null
// second is not compared here, since the first test already requires it for TCP.
TEST(StatsRowsTest, RowsFollowThePagesOrderNotTheKernelsFields) {
    // UDP lists sent before the no-port count although the kernel keeps them the other
    // way round; the ICMPv6 type rows follow the type numbers.
    const struct {
        StatsPage page;
        int block;
        int number;
        int nameText;
        const char* first;
        const char* second;
    } kCases[] = {
        {StatsPage::Tcp, 0, 1, 447, "TcpRtoAlgorithm", nullptr},
        {StatsPage::Tcp, 0, 12, 458, "TcpRetransSegs", nullptr},
        {StatsPage::Tcp, 0, 15, 461, "TcpNumConns", nullptr},
        {StatsPage::Udp, 0, 2, 468, "UdpOutDatagrams", "Udp6OutDatagrams"},
        {StatsPage::Udp, 0, 3, 469, "UdpNoPorts", "Udp6NoPorts"},
        {StatsPage::Ip, 0, 6, 478, "IpForwDatagrams", "Ip6OutForwDatagrams"},
        {StatsPage::Ip, 0, 23, 495, "IpNumRoutes", "Ip6NumRoutes"},
        {StatsPage::Icmp, 0, 13, 511, "IcmpInAddrMaskReps", "IcmpOutAddrMaskReps"},
        {StatsPage::Icmp, 1, 4, 615, "Icmp6InType2", "Icmp6OutType2"},
        {StatsPage::Icmp, 1, 7, 506, "Icmp6InType128", "Icmp6OutType128"},
        {StatsPage::Icmp, 1, 17, 774, "Icmp6InType138", "Icmp6OutType138"},
    };
    // For a missing row RowIndex has already failed the test and returned 0, so the comparisons
    // below run against row 0 and add follow-on failures.
    for (const auto& c : kCases) {
        const StatsRow& row = StatsRows()[RowIndex(c.page, c.block, c.number)];
        EXPECT_EQ(row.nameText, c.nameText) << c.first;
        EXPECT_STREQ(row.first, c.first);
        if (c.second) {
            EXPECT_STREQ(row.second, c.second);
        }
    }
}

// Digits go in groups of three from the right with a blank between, and values under 1000 stay as
// they are. The cases cover the 32-bit maximum, one past it, and the uint64 maximum.
TEST(StatsRowsTest, GroupedNumbers) {
    const struct {
        uint64_t value;
        const char* text;
    } kCases[] = {{0, "0"},
                  {999, "999"},
                  {1000, "1 000"},
                  {123456, "123 456"},
                  {1234567, "1 234 567"},
                  {4294967295ULL, "4 294 967 295"},
                  // Past 32 bits: the kernel's counters are 64-bit.
                  {4294967296ULL, "4 294 967 296"},
                  {std::numeric_limits<uint64_t>::max(), "18 446 744 073 709 551 615"}};
    for (const auto& c : kCases) {
        EXPECT_EQ(GroupedNumber(c.value), c.text);
    }
    // With true, the bits are read as signed. INT64_MIN, whose magnitude does not fit in int64,
    // must still print in full.
    EXPECT_EQ(GroupedNumber(int64_t{-1234}, true), "-1 234");
    EXPECT_EQ(GroupedNumber(std::numeric_limits<int64_t>::min(), true),
              "-9 223 372 036 854 775 808");
}

// RtoAlgorithm 2 and 4 have their own texts, and any other value gives the "other" text. MaxConn
// all-ones reads as Dynamic, and other MaxConn values print as signed grouped numbers, so ~1 shows
// as -2. Forwarding 1 is on, and 0, 2 or anything else is off. A missing reading gives the
// not-available text for every kind tested.
TEST_F(StatsTexts, ValueTexts) {
    const uint64_t minusOne = ~uint64_t{0};
    const struct {
        StatsKind kind;
        std::optional<uint64_t> value;
        std::string text;
    } kCases[] = {
        {StatsKind::RtoAlgorithm, 2, Text(IDS_TCP_RTO_CONSTANT)},
        {StatsKind::RtoAlgorithm, 4, Text(IDS_TCP_RTO_VANJ)},
        {StatsKind::RtoAlgorithm, 3, Text(IDS_TCP_RTO_OTHER)},
        {StatsKind::RtoAlgorithm, 1, Text(IDS_TCP_RTO_OTHER)},
        {StatsKind::MaxConn, minusOne, Text(IDS_TCP_MAX_CONN_DYNAMIC)},
        {StatsKind::MaxConn, 70000, "70 000"},
        {StatsKind::MaxConn, ~uint64_t{1}, "-2"},
        {StatsKind::Forwarding, 1, Text(IDS_STAT_FORWARDING_ON)},
        {StatsKind::Forwarding, 2, Text(IDS_STAT_FORWARDING_OFF)},
        {StatsKind::Forwarding, 0, Text(IDS_STAT_FORWARDING_OFF)},
        {StatsKind::Counter, 1000, "1 000"},
        {StatsKind::Gauge, 0, "0"},
        {StatsKind::Counter, std::nullopt, Text(IDS_NOT_AVAILABLE)},
        {StatsKind::RtoAlgorithm, std::nullopt, Text(IDS_NOT_AVAILABLE)},
    };
    // value_or(12345) only fills the failure message when the value is absent.
    for (const auto& c : kCases) {
        EXPECT_EQ(StatsValueText(c.kind, c.value), c.text)
            << static_cast<int>(c.kind) << " " << c.value.value_or(12345);
    }
    // Pins two of the expected texts to real English words, so the cases above cannot pass with
    // both sides empty or both the error text.
    EXPECT_EQ(Text(IDS_TCP_RTO_CONSTANT), "Constant");
    EXPECT_EQ(Text(IDS_TCP_MAX_CONN_DYNAMIC), "Dynamic");
}

// Expected outputs: no rate or infinity gives empty text. Small values keep one decimal with a
// trailing .0 dropped (0.04 → 0, 2.5 → 2.5, 12.0 → 12, 99.96 → 100). Values of a thousand and more
// show no fraction and are grouped (1234.4 → 1 234, -1500 → -1 500).
TEST(StatsRowsTest, RateTexts) {
    const struct {
        std::optional<double> rate;
        const char* text;
    } kCases[] = {
        {std::nullopt, ""}, {0.0, "0"},          {0.04, "0"},
        {0.25, "0.2"},      {2.5, "2.5"},        {12.0, "12"},
        {99.94, "99.9"},    {99.96, "100"},      {1234.4, "1 234"},
        {-3.5, "-3.5"},     {-1500.0, "-1 500"}, {std::numeric_limits<double>::infinity(), ""}};
    for (const auto& c : kCases) {
        EXPECT_EQ(StatsRateText(c.rate), c.text) << c.rate.value_or(-999);
    }
}

// CounterRate is (after − before) / seconds when both readings exist and seconds > 0. For example,
// 100 → 300 over 2 s gives 100, and 0xFFFFFFF0 → 0x100000010 over 1 s gives 0x20 = 32. A Counter
// that goes down, even by one, gives no rate instead of a wrapped difference, while a Gauge may
// fall: 10 → 4 over 2 s gives -3. Setting and Forwarding kinds never get a rate.
TEST(StatsRatesTest, RatesAcrossResetsAndGaps) {
    // 2^40, a reading above 32 bits, so the fall to 5 is a drop of a 64-bit value.
    const uint64_t big = uint64_t{1} << 40;
    const struct {
        const char* what;
        StatsKind kind;
        std::optional<uint64_t> before;
        std::optional<uint64_t> after;
        double seconds;
        std::optional<double> rate;
    } kCases[] = {
        {"steady", StatsKind::Counter, 100, 300, 2.0, 100.0},
        {"unchanged", StatsKind::Counter, 7, 7, 1.0, 0.0},
        {"past 32 bits", StatsKind::Counter, 0xFFFFFFF0ULL, 0x100000010ULL, 1.0, 32.0},
        {"counter reset", StatsKind::Counter, big, 5, 1.0, std::nullopt},
        {"counter one back", StatsKind::Counter, 10, 9, 1.0, std::nullopt},
        {"gauge falls", StatsKind::Gauge, 10, 4, 2.0, -3.0},
        {"first reading", StatsKind::Counter, std::nullopt, 5, 1.0, std::nullopt},
        {"counter vanished", StatsKind::Counter, 5, std::nullopt, 1.0, std::nullopt},
        {"no time passed", StatsKind::Counter, 1, 2, 0.0, std::nullopt},
        {"clock went back", StatsKind::Counter, 1, 2, -1.0, std::nullopt},
        {"setting", StatsKind::Setting, 200, 300, 1.0, std::nullopt},
        {"text value", StatsKind::Forwarding, 1, 2, 1.0, std::nullopt},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CounterRate(c.kind, c.before, c.after, c.seconds), c.rate) << c.what;
    }
}

// sparse marks the per-type ICMPv6 table as present but listing only the types seen, so an absent
// Icmp6InType… name reads as 0. With false the table counts as missing and those rows have no
// value.
platform::CounterSnapshot Snapshot(std::initializer_list<std::pair<const char*, uint64_t>> values,
                                   bool sparse = true) {
    platform::CounterSnapshot s;
    for (const auto& [name, value] : values) {
        s.values[name] = value;
    }
    s.icmp6TypesSparse = sparse;
    return s;
}

// Trace: at t=10, TcpInSegs is 1000 with no rate yet. Echo6 is absent but sparse, so it reads 0.
// Neither UDP's second counter nor TCP's missing second slot has a value.
TEST(StatsCountersTest, ValuesRatesAndHistoryOverReadings) {
    StatsCounters counters;
    const size_t inSegs = RowIndex(StatsPage::Tcp, 0, 10);
    const size_t echo6 = RowIndex(StatsPage::Icmp, 1, 7);
    const size_t udp = RowIndex(StatsPage::Udp, 0, 1);

    counters.Update(Snapshot({{"TcpInSegs", 1000}, {"Icmp6InMsgs", 3}, {"UdpInDatagrams", 5}}),
                    10.0);
    EXPECT_EQ(counters.Value(inSegs, 0), 1000u);
    EXPECT_FALSE(counters.Rate(inSegs, 0));
    // ICMPv6 types the kernel lists only once seen count 0 while its table is there.
    EXPECT_EQ(counters.Value(echo6, 0), 0u);
    // A family the kernel does not offer has no value at all.
    EXPECT_FALSE(counters.Value(udp, 1));
    EXPECT_FALSE(counters.Value(inSegs, 1));

    // At t=12: TCP (1500−1000)/2 = 250, echo6 (4−0)/2 = 2, and UDP 5→5 gives rate 0, shown as "0".
    counters.Update(Snapshot({{"TcpInSegs", 1500}, {"Icmp6InType128", 4}, {"UdpInDatagrams", 5}}),
                    12.0);
    EXPECT_EQ(counters.Rate(inSegs, 0), 250.0);
    EXPECT_EQ(counters.Rate(echo6, 0), 2.0);
    EXPECT_EQ(counters.RateText(udp, 0), "0");

    // The kernel's counters start over (a namespace or module reload): no rate, and the
    // chart gets no point for that interval.
    counters.Update(Snapshot({{"TcpInSegs", 20}}), 13.0);
    EXPECT_FALSE(counters.Rate(inSegs, 0));
    EXPECT_EQ(counters.RateText(inSegs, 0), "");
    // The first reading had no rate and the drop from 1500 to 20 gives none, so only the point at
    // t=12 is in the history.
    ASSERT_EQ(counters.History(inSegs, 0).size(), 1u);
    // Without the IPv6 table the per-type rows are not available, not zero.
    platform::CounterSnapshot noV6 = Snapshot({{"TcpInSegs", 30}}, false);
    // At t=14 TCP 20→30 over 1 s gives 10, while echo6 loses its value because this snapshot is
    // not sparse.
    counters.Update(noV6, 14.0);
    EXPECT_FALSE(counters.Value(echo6, 0));
    EXPECT_EQ(counters.Rate(inSegs, 0), 10.0);

    // Points older than the history's reach drop out.
    counters.Update(Snapshot({{"TcpInSegs", 40}}), 12.0 + StatsCounters::kHistorySeconds - 1);
    // The points at 12, 14 and 12+kHistorySeconds−1, all still within reach.
    ASSERT_EQ(counters.History(inSegs, 0).size(), 3u);
    // Now the point at 12 lies more than kHistorySeconds back and drops, while the new point
    // joins, so the size stays at 3 and the oldest point left is at 14.
    counters.Update(Snapshot({{"TcpInSegs", 50}}), 12.0 + StatsCounters::kHistorySeconds + 1);
    const auto& history = counters.History(inSegs, 0);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.front().time, 14.0);
}

}  // namespace
