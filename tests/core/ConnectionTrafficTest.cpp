#include "../support/FakeTables.h"
#include "../support/TestAddr.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/ConnectionTraffic.h"
#include "core/engine/TrafficText.h"

#include <gtest/gtest.h>

#include "core/engine/EndpointText.h"

using platform::SocketTraffic;
using platform::TableKind;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr uint16_t kBytes = platform::kTrafficSent | platform::kTrafficReceived;

SocketTraffic Bytes(uint64_t sent, uint64_t received) {
    SocketTraffic t;
    t.bytesSent = sent;
    t.bytesReceived = received;
    t.fields = kBytes | platform::kTrafficRtt;
    t.rttUs = 250;
    return t;
}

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
    };
    SocketTraffic queuesOnly;  // a UDP socket: queues, no bytes
    queuesOnly.fields = platform::kTrafficQueues;
    queuesOnly.receiveQueue = 768;
    SocketTraffic none;  // a TIME_WAIT remain: no counters at all
    const Case cases[] = {
        {"one second apart", Bytes(1000, 50), Bytes(5000, 2050), kSecond, true, 4000, 2000, 5000},
        {"half a second apart", Bytes(0, 0), Bytes(1000, 0), kSecond / 2, true, 2000, 0, 1000},
        {"idle", Bytes(7, 7), Bytes(7, 7), kSecond, true, 0, 0, 7},
        {"interval unknown", Bytes(1000, 0), Bytes(2000, 0), 0, false, 0, 0, 2000},
        {"clock went back", Bytes(1000, 0), Bytes(2000, 0), -kSecond, false, 0, 0, 2000},
        {"counters went back", Bytes(5000, 0), Bytes(100, 0), kSecond, false, 0, 0, 100},
        {"no byte counters", queuesOnly, queuesOnly, kSecond, false, 0, 0, 0},
        {"counters gone: the last ones stay", Bytes(3000, 10), none, kSecond, false, 0, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionTraffic t;
        t.counters = c.first;
        t.Update(c.second, c.elapsedNs);
        EXPECT_EQ(t.RatesKnown(), c.ratesKnown);
        EXPECT_FLOAT_EQ(t.sendRate, c.sendRate);
        EXPECT_FLOAT_EQ(t.receiveRate, c.receiveRate);
        EXPECT_GE(t.sendRate, 0.0f);
        EXPECT_GE(t.receiveRate, 0.0f);
        EXPECT_EQ(t.counters.bytesSent, c.sentAfter);
    }
}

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
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kSendRate), UnknownTrafficText());
    EXPECT_EQ(TrafficColumnText(tcp, TrafficColumn::kRtt), "0.25 ms");
}

class ManagerTrafficTest : public ::testing::Test {
protected:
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
    ConnectionEntry* Newest() {
        const platform::SocketRow row = Connection(0, {});
        return manager_.Find(ConnectionEntry::kTcp, EndpointKey::Of(row, TableKind::Tcp4));
    }

    FakeTables tables_;
    ConnectionManager manager_{tables_};
};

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

}  // namespace
