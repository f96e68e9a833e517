/*
 * Tests per-connection traffic: ConnectionTraffic turns two counter samples into rates, the text
 * helpers format its columns, and a ConnectionManager fed by FakeTables carries the traffic across
 * refreshes. Each refresh takes one snapshot stamped with takenAtNs, so the time between two
 * snapshots is the interval used for the rates. The manager tests check several things: a changed
 * inode on the same endpoints starts a new entry, TrafficChanged lists the entries whose traffic
 * moved, and SumProcessTraffic adds up the known rates of one process's connections.
 */
#include "../support/FakeTables.h"
#include "../support/TestAddr.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/ConnectionTraffic.h"
#include "core/engine/ProcessTraffic.h"
#include "core/engine/TrafficText.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/engine/EndpointText.h"

using platform::SocketTraffic;
using platform::TableKind;

namespace {

// Timestamps and intervals are in nanoseconds, so one second is 1e9.
constexpr int64_t kSecond = 1'000'000'000;
constexpr uint16_t kBytes = platform::kTrafficSent | platform::kTrafficReceived;

// Every sample built here carries both byte counters and an RTT of 250 microseconds, so RTT
// columns of such entries read "0.25 ms".
SocketTraffic Bytes(uint64_t sent, uint64_t received) {
    SocketTraffic t;
    t.bytesSent = sent;
    t.bytesReceived = received;
    t.fields = kBytes | platform::kTrafficRtt;
    t.rttUs = 250;
    return t;
}

// Each case treats its first sample as the counters from the previous refresh and passes its
// second to Update. For example, (5000-1000) sent over one second gives 4000 B/s, and 1000 bytes
// over half a second gives 2000 B/s.
TEST(ConnectionTrafficTest, RatesComeFromTwoSamplesAndAreNeverNegative) {
    struct Case {
        const char* name;
        SocketTraffic first;
        SocketTraffic second;
        int64_t elapsedNs;
        bool ratesKnown;
        float sendRate;
        float receiveRate;
        uint64_t sentAfter;
        bool changed;  // what Update returns: something shown changed
    };
    SocketTraffic queuesOnly;  // a UDP socket: queues, no bytes
    queuesOnly.fields = platform::kTrafficQueues;
    queuesOnly.receiveQueue = 768;
    SocketTraffic none;                     // a TIME_WAIT remain: no counters at all
    // Setting kRatesKnown in the fields stands for rates already computed at an earlier refresh,
    // so a second idle sample reports no change.
    SocketTraffic idleKnown = Bytes(7, 7);  // idle already at the refresh before
    idleKnown.fields |= ConnectionTraffic::kRatesKnown;
    // A zero or negative interval, or counters that went backwards, leave the rates unknown but
    // still take the new counters (sentAfter 2000 and 100). A sample with no counters keeps the
    // previous ones.
    const Case cases[] = {
        {"one second apart", Bytes(1000, 50), Bytes(5000, 2050), kSecond, true, 4000, 2000, 5000,
         true},
        {"half a second apart", Bytes(0, 0), Bytes(1000, 0), kSecond / 2, true, 2000, 0, 1000,
         true},
        {"idle: the rates become known", Bytes(7, 7), Bytes(7, 7), kSecond, true, 0, 0, 7, true},
        {"idle again", idleKnown, Bytes(7, 7), kSecond, true, 0, 0, 7, false},
        {"interval unknown", Bytes(1000, 0), Bytes(2000, 0), 0, false, 0, 0, 2000, true},
        {"clock went back", Bytes(1000, 0), Bytes(2000, 0), -kSecond, false, 0, 0, 2000, true},
        {"counters went back", Bytes(5000, 0), Bytes(100, 0), kSecond, false, 0, 0, 100, true},
        {"no byte counters", queuesOnly, queuesOnly, kSecond, false, 0, 0, 0, false},
        {"counters gone: the last ones stay", Bytes(3000, 10), none, kSecond, false, 0, 0, 3000,
         false},
        {"counters gone: known rates end", idleKnown, none, kSecond, false, 0, 0, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionTraffic t;
        t.counters = c.first;
        // Update reports true when something shown changed. In the first idle case the rates stay
        // 0 but turn from unknown to known, which counts as a change.
        EXPECT_EQ(t.Update(c.second, c.elapsedNs), c.changed);
        EXPECT_EQ(t.RatesKnown(), c.ratesKnown);
        EXPECT_FLOAT_EQ(t.sendRate, c.sendRate);
        EXPECT_FLOAT_EQ(t.receiveRate, c.receiveRate);
        EXPECT_GE(t.sendRate, 0.0f);
        EXPECT_GE(t.receiveRate, 0.0f);
        EXPECT_EQ(t.counters.bytesSent, c.sentAfter);
    }
}

// Sizes under 1024 are shown whole in bytes; larger ones are divided by powers of 1024 with one
// decimal. 1<<50 prints as 1024.0 TiB, so TiB is the largest unit. A negative rate prints as 0
// B/s.
TEST(ConnectionTrafficTest, TextsInReadableUnitsAndADashForWhatIsUnknown) {
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KiB"},         {1536, "1.5 KiB"},
        {1048576, "1.0 MiB"}, {5368709120, "5.0 GiB"}, {1ull << 50, "1024.0 TiB"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(ByteCountText(c.bytes), c.text);
    }
    EXPECT_EQ(RateText(2048), "2.0 KiB/s");
    EXPECT_EQ(RateText(-5), "0 B/s");
    EXPECT_EQ(RttText(250), "0.25 ms");

    // With only queue fields set, every byte, rate, RTT and retransmit column has the unknown text
    // and a negative sort value.
    ConnectionTraffic udp;  // queues only: every byte column is unknown
    udp.counters.fields = platform::kTrafficQueues;
    ConnectionTraffic tcp;
    tcp.counters = Bytes(3 * 1024 * 1024, 0);
    for (TrafficColumn column :
         {TrafficColumn::kSent, TrafficColumn::kReceived, TrafficColumn::kSendRate,
          TrafficColumn::kReceiveRate, TrafficColumn::kRtt, TrafficColumn::kRetransmits}) {
        EXPECT_EQ(TrafficColumnText(udp, column), UnknownTrafficText());
        EXPECT_LT(TrafficColumnValue(udp, column), 0);
    }
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kSent), "3.0 MiB");
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kReceived), "0 B");
    EXPECT_EQ(TrafficColumnValue(tcp, TrafficColumn::kReceived), 0);
    // The TCP entry has counters but only one sample, so its send rate is unknown even though its
    // sent bytes are known.
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kSendRate), UnknownTrafficText());
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kRtt), "0.25 ms");

    // What a search may find in them: every text written above, and parts of them.
    for (const std::string& text :
         {ByteCountText(5368709120), RateText(2048), RttText(250), UnknownTrafficText(),
          std::string("12345"), std::string("KiB/"), std::string()}) {
        // A search string is expected to match traffic text when it is all or part of something
        // these helpers can print, and the empty string counts.
        EXPECT_TRUE(MayOccurInTrafficText(text)) << text;
    }
    // Process names, a lowercase unit letter, a comma as decimal mark, a protocol name, non-ASCII
    // text and a lone dash are expected to be rejected.
    for (const char* text : {"firefox", "b", "1,5", "TCP", "\xC3\xA9", "-"}) {
        EXPECT_FALSE(MayOccurInTrafficText(text)) << text;
    }
}

// Each merge replaces the TCP4 table with at most one row and stamps the snapshot. The manager
// compares takenAtNs between refreshes to get the interval for rates.
class ManagerTrafficTest : public ::testing::Test {
protected:
    // The endpoints never change; only the inode tells one socket on them from another.
    static platform::SocketRow Connection(uint64_t inode, const SocketTraffic& traffic) {
        platform::SocketRow r;
        r.localAddr = Addr("10.0.0.1").bytes;
        r.remoteAddr = Addr("10.0.0.2").bytes;
        r.localPort = HostPortToNet(40000);
        r.remotePort = HostPortToNet(443);
        r.state = platform::kStateEstablished;
        r.inode = inode;
        r.traffic = traffic;
        return r;
    }
    void MergeAt(int64_t takenAtNs, const platform::SocketRow& row) {
        tables_.next[TableKind::Tcp4] = {row};
        tables_.next.takenAtNs = takenAtNs;
        manager_.Refresh();
    }
    void MergeEmptyAt(int64_t takenAtNs) {
        tables_.next[TableKind::Tcp4].clear();
        tables_.next.takenAtNs = takenAtNs;
        manager_.Refresh();
    }
    // The lookup uses the fixed endpoints. After a new socket replaces an old one, Find returns
    // the new entry, not the closed one.
    ConnectionEntry* Newest() {
        const platform::SocketRow row = Connection(0, {});
        return manager_.Find(ConnectionEntry::kTcp, EndpointKey::Of(row, TableKind::Tcp4));
    }

    FakeTables tables_;
    ConnectionManager manager_{tables_};
};

// The first sighting has counters but no rate. The second gives (8192-4096) bytes over 2 s = 2048
// B/s.
TEST_F(ManagerTrafficTest, ConnectionSeenOnceHasCountersButNoRate) {
    MergeAt(10 * kSecond, Connection(7, Bytes(4096, 512)));
    ConnectionEntry* e = Newest();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->traffic.counters.bytesSent, 4096u);
    EXPECT_EQ(e->traffic.counters.bytesReceived, 512u);
    EXPECT_FALSE(e->traffic.RatesKnown());

    MergeAt(12 * kSecond, Connection(7, Bytes(8192, 512)));
    EXPECT_TRUE(e->traffic.RatesKnown());
    EXPECT_FLOAT_EQ(e->traffic.sendRate, 2048);
    EXPECT_FLOAT_EQ(e->traffic.receiveRate, 0);
}

// Moving from inode 7 to 8 closes the old entry and starts a new one. Otherwise 100 after 1000000
// would look like counters going back. Later (300-100) over one second gives 200 B/s.
TEST_F(ManagerTrafficTest, NewSocketOnTheSameEndpointsStartsFresh) {
    MergeAt(10 * kSecond, Connection(7, Bytes(900000, 900000)));
    MergeAt(11 * kSecond, Connection(7, Bytes(1000000, 1000000)));
    ConnectionEntry* old = Newest();
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(old->traffic.RatesKnown());

    // Same endpoints, another socket whose counters started again at zero.
    MergeAt(12 * kSecond, Connection(8, Bytes(100, 0)));
    ConnectionEntry* fresh = Newest();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);
    EXPECT_EQ(old->status, ConnectionEntry::kClosed);
    EXPECT_EQ(fresh->traffic.counters.bytesSent, 100u);
    EXPECT_FALSE(fresh->traffic.RatesKnown());
    EXPECT_EQ(fresh->traffic.sendRate, 0.0f);

    MergeAt(13 * kSecond, Connection(8, Bytes(300, 0)));
    EXPECT_TRUE(fresh->traffic.RatesKnown());
    EXPECT_FLOAT_EQ(fresh->traffic.sendRate, 200);
}

// A view learns which entries' traffic changed in the last merge: those whose counters or
// rates moved, and a connection that closed with known rates (they end), no other.
TEST_F(ManagerTrafficTest, MergeListsTheEntriesWhoseTrafficChanged) {
    MergeAt(10 * kSecond, Connection(7, Bytes(100, 0)));
    ConnectionEntry* e = Newest();
    ASSERT_NE(e, nullptr);
    auto listed = [this](const ConnectionEntry* entry) {
        const auto& changed = manager_.TrafficChanged();
        return std::count(changed.begin(), changed.end(), entry);
    };
    // 500 bytes in one second gives a new rate of 500 B/s, so the entry is listed.
    MergeAt(11 * kSecond, Connection(7, Bytes(600, 0)));
    EXPECT_EQ(listed(e), 1);
    MergeAt(12 * kSecond, Connection(7, Bytes(600, 0)));  // the rate falls to 0
    EXPECT_EQ(listed(e), 1);
    MergeAt(13 * kSecond, Connection(7, Bytes(600, 0)));  // nothing moved
    EXPECT_TRUE(manager_.TrafficChanged().empty());

    // The closing entry is listed because its known rates end, while its byte counters are kept.
    MergeEmptyAt(14 * kSecond);
    EXPECT_EQ(e->status, ConnectionEntry::kClosed);
    EXPECT_EQ(listed(e), 1);
    EXPECT_FALSE(e->traffic.RatesKnown());
    EXPECT_EQ(e->traffic.counters.bytesSent, 600u);  // what it sent stays
}

// Port 7 is missing from the 11 s snapshot and returns at 12 s. The test expects no rate from 0 to
// 5000 bytes across that gap.
TEST_F(ManagerTrafficTest, RefreshThatMissedTheSocketGivesNoRate) {
    MergeAt(10 * kSecond, Connection(7, Bytes(0, 0)));
    ConnectionEntry* e = Newest();
    ASSERT_NE(e, nullptr);
    // Not in this snapshot, back in the next on the same socket: no rate over the gap,
    // whose length the counters cannot tell.
    MergeEmptyAt(11 * kSecond);
    MergeAt(12 * kSecond, Connection(7, Bytes(5000, 0)));
    ConnectionEntry* back = Newest();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->traffic.RatesKnown());
}

// A process's rates are the sums over its connections whose rates are known: another
// process's, a closed one's, one not seen twice yet and one of an earlier process with
// the same PID do not count.
TEST_F(ManagerTrafficTest, ProcessRatesAreTheSumsOfItsConnections) {
    // The port doubles as the inode, so every port is a separate socket.
    auto socket = [](uint16_t port, uint32_t pid, const SocketTraffic& traffic) {
        platform::SocketRow r = Connection(port, traffic);
        r.localPort = HostPortToNet(port);
        r.pid = pid;
        return r;
    };
    // The key depends only on the endpoints, so pid 0 here still finds the entries of any owner.
    auto key = [&socket](uint16_t port) {
        return EndpointKey::Of(socket(port, 0, {}), TableKind::Tcp4);
    };
    constexpr uint32_t kPid = 4242;
    constexpr uint32_t kOther = 4343;
    tables_.next[TableKind::Tcp4] = {socket(1, kPid, Bytes(0, 0)), socket(2, kPid, Bytes(0, 0)),
                                     socket(3, kOther, Bytes(0, 0)), socket(4, kPid, Bytes(0, 0)),
                                     socket(6, kPid, Bytes(0, 0))};
    tables_.next.takenAtNs = 10 * kSecond;
    manager_.Refresh();
    // After a single snapshot no connection has a rate, yet all four of kPid's are counted.
    EXPECT_FALSE(SumProcessTraffic(manager_, kPid, 0).RatesKnown());
    EXPECT_EQ(SumProcessTraffic(manager_, kPid, 0).connections, 4u);

    // One second on: ports 1 and 2 moved bytes, 3 belongs to another process, 4 has gone,
    // 5 is new (no rate yet), 6 was an earlier process under the same PID.
    tables_.next[TableKind::Tcp4] = {
        socket(1, kPid, Bytes(1000, 10)), socket(2, kPid, Bytes(3000, 20)),
        socket(3, kOther, Bytes(50000, 50000)), socket(5, kPid, Bytes(70000, 70000)),
        socket(6, kPid, Bytes(90000, 90000))};
    tables_.next.takenAtNs = 11 * kSecond;
    manager_.Refresh();
    // Start times are set by hand after the refresh. Port 6 gets an earlier start so that it
    // belongs to a previous process with the same PID.
    constexpr uint64_t kStart = 777;
    for (uint16_t port : {1, 2, 5}) {
        manager_.Find(ConnectionEntry::kTcp, key(port))->processStartTime = kStart;
    }
    manager_.Find(ConnectionEntry::kTcp, key(6))->processStartTime = kStart - 1;

    const ProcessTraffic started = SumProcessTraffic(manager_, kPid, kStart);
    EXPECT_TRUE(started.RatesKnown());
    EXPECT_EQ(started.withRates, 2u);
    EXPECT_EQ(started.connections, 4u);  // 1, 2, 5 and the closed 4 (start unknown)
    // Only ports 1 and 2 have rates under kStart: 1000+3000 = 4000 sent and 10+20 = 30 received.
    // Port 5 has no rate yet and port 6 fails the start-time check.
    EXPECT_DOUBLE_EQ(started.sendRate, 4000);
    EXPECT_DOUBLE_EQ(started.receiveRate, 30);
    // Whichever process has the PID: the earlier one's connection counts too.
    const ProcessTraffic any = SumProcessTraffic(manager_, kPid, 0);
    // A start time of 0 drops the start-time check, so port 6's 90000 B/s is added to the 4000.
    EXPECT_EQ(any.withRates, 3u);
    EXPECT_DOUBLE_EQ(any.sendRate, 4000 + 90000);

    EXPECT_DOUBLE_EQ(SumProcessTraffic(manager_, kOther, 0).sendRate, 50000);
    // PID 1 owns no connections here, and the unknown PID gathers no known rates.
    EXPECT_EQ(SumProcessTraffic(manager_, 1, 0).connections, 0u);
    EXPECT_FALSE(SumProcessTraffic(manager_, platform::kUnknownPid, 0).RatesKnown());
}

}  // namespace
