// The counters a socket dump carries: read from recorded dump bytes whatever their length,
// and checked against real transfers on loopback.
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/tcp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/LoopbackSockets.h"
#include "core/engine/ConnectionManager.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/SocketCounters.h"

namespace {

using namespace testing_loopback;
using platform::SocketTraffic;
using platform::linux_impl::ReadSocketAttributes;

// The attributes of one connection's message in a dump, recorded on a kernel whose
// struct tcp_info is 280 bytes, after the connection (the side that opened it) sent 1000
// bytes and read 300: the attributes before the counters, the counters' payload, then the
// congestion control name ("bbr").
const std::vector<uint8_t> kRecordedBefore = {
    0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0f, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x15, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x16, 0x00, 0x52, 0x00, 0x00, 0x00,
};
// The counters' payload as recorded, 280 bytes, the length of the "as recorded" case; the values
// the length test expects are the ones this connection reported.
const std::vector<uint8_t> kRecordedInfo = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0xaa, 0x01, 0xe0, 0x1c, 0x03, 0x00, 0x40, 0x9c, 0x00, 0x00,
    0x00, 0x8a, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00,
    0xd7, 0xff, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f,
    0x0b, 0x00, 0x00, 0x00, 0xcb, 0xff, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xd7, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xed, 0xf3, 0x0a, 0x9a, 0x06, 0x00, 0x00, 0x00,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xe9, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x2c, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x8b, 0xae, 0x6d, 0xbf, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// Appended after the counters attribute, so a walk that stops at a bad counters attribute also
// loses the congestion name, which the malformed-attribute test relies on.
const std::vector<uint8_t> kRecordedCongestion = {
    0x08, 0x00, 0x04, 0x00, 0x62, 0x62, 0x72, 0x00,
};

// The recorded message with its counters attribute cut to (or padded with zeros to)
// `infoLength` bytes of payload, as a kernel with another struct size would send it.
std::vector<uint8_t> MessageWithInfo(size_t infoLength, const std::vector<uint8_t>& info) {
    // Starts from the recorded attributes that come before the counters, copied unchanged, so only
    // the counters attribute differs between cases.
    std::vector<uint8_t> out = kRecordedBefore;
    // The attribute length counts the 4-byte netlink attribute header plus the payload but not the
    // padding, so a 70-byte payload gives 74; the largest case, 360 + 4, fits in 16 bits.
    const auto attributeLength = static_cast<uint16_t>(NLA_HDRLEN + infoLength);
    // Built in host byte order, as netlink attribute headers are, with the type under which the
    // reader looks for the counters.
    nlattr header{attributeLength, INET_DIAG_INFO};
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    out.insert(out.end(), h, h + sizeof(header));
    for (size_t i = 0; i < infoLength; ++i) {
        // Bytes past the recorded payload become zeros, which is how the 360-byte case imitates a
        // longer struct without changing any counter the reader knows.
        out.push_back(i < info.size() ? info[i] : 0);
    }
    // Pads to the next multiple of 4, as NLA_ALIGN rounds, so the next attribute starts aligned:
    // 74 rounds to 76 and adds 2 zero bytes, while 284 needs none.
    out.resize(out.size() + (NLA_ALIGN(attributeLength) - attributeLength), 0);
    // The congestion name goes last, so every case also checks that the walk steps over a counters
    // attribute of any length to reach it.
    out.insert(out.end(), kRecordedCongestion.begin(), kRecordedCongestion.end());
    return out;
}

// One row of the length table: a label for the trace, the payload length, and the counter flags
// that length must yield.
struct LengthCase {
    const char* name;
    size_t infoLength;
    uint16_t fields;  // expected, besides the congestion name
};

// Each mask is the one before plus the counters a longer payload adds, matching the order of the
// cases below.
constexpr uint16_t kUpToRetrans =
    platform::kTrafficRtt | platform::kTrafficCwnd | platform::kTrafficRetransmits;
constexpr uint16_t kUpToReceived = kUpToRetrans | platform::kTrafficReceived;
constexpr uint16_t kUpToDelivery =
    kUpToReceived | platform::kTrafficSegments | platform::kTrafficDeliveryRate;
constexpr uint16_t kAll = kUpToDelivery | platform::kTrafficSent;

// A counter counts only when the payload holds it whole: at 132 bytes the received bytes are cut
// in half, so only the flags up to the retransmits remain.
TEST(SocketCountersTest, AttributeOfAnyLengthGivesTheCountersItHoldsWhole) {
    const LengthCase cases[] = {
        {"no counters at all", 0, 0},
        {"cut inside the round-trip time", 70, 0},
        {"oldest kernels: up to the total retransmits", 104, kUpToRetrans},
        {"received bytes cut in half", 132, kUpToRetrans},
        {"up to the received bytes", 136, kUpToReceived},
        {"up to the delivery rate", 168, kUpToDelivery},
        {"sent bytes without the retransmitted ones", 208, kUpToDelivery},
        {"up to the retransmitted bytes", 216, kAll},
        {"an older header's size", 232, kAll},
        {"as recorded", 280, kAll},
        {"a newer kernel's longer struct", 360, kAll},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> message = MessageWithInfo(c.infoLength, kRecordedInfo);
        SocketRow row;
        ReadSocketAttributes(message.data(), message.size(), false, row);
        const SocketTraffic& t = row.traffic;
        // The congestion flag is expected in every case, even with no counters at all, because its
        // attribute follows the counters attribute and is always whole.
        EXPECT_EQ(t.fields, c.fields | platform::kTrafficCongestion);
        EXPECT_EQ(platform::CongestionNames::Name(t.congestion), "bbr");
        // A counter that is not there reads as zero, never as a neighbour's bytes.
        EXPECT_EQ(t.bytesSent, (c.fields & platform::kTrafficSent) ? 1000u : 0u);
        EXPECT_EQ(t.bytesReceived, (c.fields & platform::kTrafficReceived) ? 300u : 0u);
        // The round-trip time and its variance share one flag, so they appear together; the
        // 70-byte case cuts inside them and gives neither.
        EXPECT_EQ(t.rttUs, (c.fields & platform::kTrafficRtt) ? 30u : 0u);
        EXPECT_EQ(t.rttVarUs, (c.fields & platform::kTrafficRtt) ? 16u : 0u);
        EXPECT_EQ(t.cwnd, (c.fields & platform::kTrafficCwnd) ? 11u : 0u);
        // Zero is expected with or without the flag, so this line only checks that no other value
        // appears.
        EXPECT_EQ(t.retransmits, 0u);
        EXPECT_EQ(t.segmentsOut, (c.fields & platform::kTrafficSegments) ? 4u : 0u);
        EXPECT_EQ(t.segmentsIn, (c.fields & platform::kTrafficSegments) ? 3u : 0u);
        EXPECT_EQ(t.deliveryRate, (c.fields & platform::kTrafficDeliveryRate) ? 3211636363u : 0u);
    }
}

// The reader reports bytes sent minus bytes retransmitted, so 1200 - 200 gives the 1000 the
// application wrote.
TEST(SocketCountersTest, RetransmittedBytesCountOnce) {
    // 1200 bytes went out, 200 of them a second time: the application wrote 1000.
    std::vector<uint8_t> info = kRecordedInfo;
    const uint64_t sent = 1200;
    const uint64_t retrans = 200;
    // Overwrites the recorded counters in host byte order at the reader's own offsets, the ones
    // the layout test compares with the system header.
    std::memcpy(info.data() + platform::linux_impl::TcpInfoLayout::kBytesSent, &sent, 8);
    std::memcpy(info.data() + platform::linux_impl::TcpInfoLayout::kBytesRetrans, &retrans, 8);
    const std::vector<uint8_t> message = MessageWithInfo(info.size(), info);
    SocketRow row;
    ReadSocketAttributes(message.data(), message.size(), false, row);
    EXPECT_EQ(row.traffic.bytesSent, 1000u);
}

TEST(SocketCountersTest, MalformedAttributesEndTheWalkWithoutReadingPastThem) {
    std::vector<uint8_t> message = MessageWithInfo(kRecordedInfo.size(), kRecordedInfo);
    // The counters attribute claims more bytes than the message has.
    const size_t at = kRecordedBefore.size();
    // Sets the counters attribute's length to every byte from its start to the end of the message
    // plus 4, so it runs 4 bytes past the end.
    const uint16_t tooLong = static_cast<uint16_t>(message.size() - at + 4);
    // Overwrites only the length, which is the first member of struct nlattr.
    std::memcpy(message.data() + at, &tooLong, sizeof(tooLong));
    SocketRow row;
    ReadSocketAttributes(message.data(), message.size(), false, row);
    // Zero flags, congestion included, shows that the walk stopped at the bad attribute rather
    // than skipping on to the congestion name behind it.
    EXPECT_EQ(row.traffic.fields, 0u);
    // A message cut inside an attribute's header.
    SocketRow cut;
    // Three bytes are fewer than the 4-byte attribute header, so not even the first attribute can
    // be read.
    ReadSocketAttributes(message.data(), 3, false, cut);
    EXPECT_EQ(cut.traffic.fields, 0u);
}

// Compares each offset the reader uses with offsetof on the system's struct tcp_info, one field at
// a time.
TEST(SocketCountersTest, OurLayoutMatchesTheSystemHeaderWhereItHasTheField) {
    using L = platform::linux_impl::TcpInfoLayout;
    EXPECT_EQ(L::kRtt, offsetof(tcp_info, tcpi_rtt));
    EXPECT_EQ(L::kRttVar, offsetof(tcp_info, tcpi_rttvar));
    EXPECT_EQ(L::kSndCwnd, offsetof(tcp_info, tcpi_snd_cwnd));
    EXPECT_EQ(L::kTotalRetrans, offsetof(tcp_info, tcpi_total_retrans));
    EXPECT_EQ(L::kBytesReceived, offsetof(tcp_info, tcpi_bytes_received));
    EXPECT_EQ(L::kSegsOut, offsetof(tcp_info, tcpi_segs_out));
    EXPECT_EQ(L::kSegsIn, offsetof(tcp_info, tcpi_segs_in));
    EXPECT_EQ(L::kDeliveryRate, offsetof(tcp_info, tcpi_delivery_rate));
    EXPECT_EQ(L::kBytesSent, offsetof(tcp_info, tcpi_bytes_sent));
    EXPECT_EQ(L::kBytesRetrans, offsetof(tcp_info, tcpi_bytes_retrans));
}

// Parameterised with an address family, so every loopback test below runs once over IPv4 and once
// over IPv6.
class LoopbackTrafficTest : public ::testing::TestWithParam<int> {};

TEST_P(LoopbackTrafficTest, EachSideShowsExactlyThePayloadItSentAndRead) {
    const int family = GetParam();
    Pair p = Connect(family);
    ASSERT_TRUE(p.client.Valid() && p.server.Valid());
    // Larger than the socket buffers, so it cannot have gone in one segment; the other way
    // a small answer.
    constexpr size_t kUp = 3'000'017;
    // A size unlike kUp, so a row that swapped sent and received would fail the exact comparisons
    // below.
    constexpr size_t kDown = 4099;
    ASSERT_TRUE(Transfer(p.client.Get(), p.server.Get(), kUp));
    ASSERT_TRUE(Transfer(p.server.Get(), p.client.Get(), kDown));

    const Endpoint client = LocalOf(p.client.Get());
    const Endpoint server = LocalOf(p.server.Get());
    auto tables = platform::CreateConnectionTables();
    TableSnapshot snap;
    std::optional<SocketRow> clientRow;
    std::optional<SocketRow> serverRow;
    // The last acknowledgements may still be on their way: wait until both sides agree.
    ASSERT_TRUE(WaitFor(*tables, snap,
                        [&](const TableSnapshot& s) {
                            // Each row is looked up by its own local endpoint with the other side
                            // as remote, so the two ends of the one connection are told apart.
                            clientRow = FindRow(s, TcpTable(family), client, &server);
                            serverRow = FindRow(s, TcpTable(family), server, &client);
                            // Only the sent counters are waited for; the received counters are
                            // compared afterwards.
                            return clientRow && serverRow && clientRow->traffic.bytesSent == kUp &&
                                   serverRow->traffic.bytesSent == kDown;
                        }))
        << "client sent " << (clientRow ? clientRow->traffic.bytesSent : 0);
    // Dereferencing both optionals is valid because the wait above succeeds only once both rows
    // were found.
    for (const SocketRow* row : {&*clientRow, &*serverRow}) {
        EXPECT_TRUE(row->traffic.Has(platform::kTrafficSent));
        EXPECT_TRUE(row->traffic.Has(platform::kTrafficReceived));
        EXPECT_TRUE(row->traffic.Has(platform::kTrafficRtt));
        EXPECT_TRUE(row->traffic.Has(platform::kTrafficCongestion));
        EXPECT_FALSE(platform::CongestionNames::Name(row->traffic.congestion).empty());
        EXPECT_GT(row->traffic.segmentsOut, 0u);
        EXPECT_GT(row->traffic.segmentsIn, 0u);
    }
    EXPECT_EQ(clientRow->traffic.bytesSent, kUp);
    EXPECT_EQ(clientRow->traffic.bytesReceived, kDown);
    EXPECT_EQ(serverRow->traffic.bytesSent, kDown);
    EXPECT_EQ(serverRow->traffic.bytesReceived, kUp);
    // The client read all kDown bytes before the snapshot, so nothing is left in its receive
    // queue.
    EXPECT_EQ(clientRow->traffic.receiveQueue, 0u);  // all read
}

TEST_P(LoopbackTrafficTest, UdpShowsQueuesAndDropsButNoBytes) {
    const int family = GetParam();
    UniqueFd receiver = UdpSocket(family, false);
    UniqueFd sender = UdpSocket(family, false);
    const Endpoint to = LocalOf(receiver.Get());
    sockaddr_storage target = LoopbackAddress(family, to.port);
    const char datagram[100] = {};
    // The whole 100-byte datagram must go out in one call to the receiver's local port on
    // loopback.
    ASSERT_EQ(::sendto(sender.Get(), datagram, sizeof(datagram), 0,
                       reinterpret_cast<sockaddr*>(&target), AddressLength(family)),
              static_cast<ssize_t>(sizeof(datagram)));
    auto tables = platform::CreateConnectionTables();
    TableSnapshot snap;
    std::optional<SocketRow> row;
    ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) {
        row = FindRow(s, UdpTable(family), to, nullptr);
        return row && row->traffic.receiveQueue > 0;  // the unread datagram
    }));
    EXPECT_TRUE(row->traffic.Has(platform::kTrafficQueues));
    EXPECT_TRUE(row->traffic.Has(platform::kTrafficDrops));
    // The drop counter is present and zero: the single datagram was queued, not dropped.
    EXPECT_EQ(row->traffic.drops, 0u);
    EXPECT_FALSE(row->traffic.Has(platform::kTrafficSent));
    EXPECT_FALSE(row->traffic.Has(platform::kTrafficReceived));
}

TEST_P(LoopbackTrafficTest, SwitchedOffTheTablesCarryNoCounters) {
    const int family = GetParam();
    Pair p = Connect(family);
    ASSERT_TRUE(p.client.Valid());
    const Endpoint client = LocalOf(p.client.Get());
    auto tables = platform::CreateConnectionTables();
    // Traffic is switched off before the first snapshot; the row is still found, only without
    // counters.
    tables->SetTraffic(false);
    TableSnapshot snap;
    std::optional<SocketRow> row;
    ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) {
        row = FindRow(s, TcpTable(family), client, nullptr);
        return row.has_value();
    }));
    // No flag at all, not even congestion or queues.
    EXPECT_EQ(row->traffic.fields, 0u);
}

// A steady paced transfer, its receiver counting what it read.
class PacedTransfer {
public:
    // Both threads start in the constructor; they may use stop_ and received_ because those
    // members are declared, and so initialised, before reader_ and writer_.
    PacedTransfer(int sendFd, int receiveFd, size_t bytesPerSecond)
        : reader_([this, receiveFd] {
              std::vector<char> buffer(65536);
              while (!stop_) {
                  // recv blocks, so setting stop_ alone does not end this thread; it ends when
                  // recv returns 0 or an error, which StopReader brings about by shutting the
                  // socket down.
                  const ssize_t n = ::recv(receiveFd, buffer.data(), buffer.size(), 0);
                  if (n <= 0) {
                      return;
                  }
                  received_ += static_cast<uint64_t>(n);
              }
          }),
          writer_([this, sendFd, bytesPerSecond] {
              constexpr auto kTick = std::chrono::milliseconds(5);
              // Ticks of 5 ms make 200 a second, so each tick sends one two-hundredth of the rate:
              // 4,000,000 bytes per second gives 20,000 bytes per tick.
              const size_t perTick = bytesPerSecond / 200;
              std::vector<char> chunk(perTick, 'x');
              // Deadlines step from a fixed start rather than from the time after each send, so a
              // late wake-up does not lower the average rate.
              auto next = std::chrono::steady_clock::now();
              // Bounded: stops by itself after at most 20 s.
              const auto end = next + std::chrono::seconds(20);
              while (!stop_ && next < end) {
                  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and
                  // any failed send ends the writer.
                  if (::send(sendFd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) {
                      return;
                  }
                  next += kTick;
                  std::this_thread::sleep_until(next);
              }
          }) {}
    // The destructor joins only the writer, so StopReader has to have joined the reader first:
    // destroying a joinable std::thread ends the program.
    ~PacedTransfer() { Stop(); }
    void Stop() {
        stop_ = true;
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    // Shutting the socket down in both directions makes a blocked recv return, so the join cannot
    // hang.
    void StopReader(int receiveFd) {
        ::shutdown(receiveFd, SHUT_RDWR);
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    uint64_t Received() const { return received_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread reader_;
    std::thread writer_;
};

// Steady-clock time in seconds as a double; only differences between two calls are used.
double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_P(LoopbackTrafficTest, RatesFollowASteadyTransfer) {
    const int family = GetParam();
    Pair p = Connect(family);
    ASSERT_TRUE(p.client.Valid() && p.server.Valid());
    const Endpoint client = LocalOf(p.client.Get());
    const Endpoint server = LocalOf(p.server.Get());
    auto tables = platform::CreateConnectionTables();
    ConnectionManager manager(*tables);
    SocketRow clientSide;
    clientSide.localAddr = client.addr;
    clientSide.localPort = client.port;
    clientSide.remoteAddr = server.addr;
    clientSide.remotePort = server.port;
    // The server's row is the client's with local and remote swapped, which gives the key of the
    // accepting side of the same connection.
    SocketRow serverSide = clientSide;
    std::swap(serverSide.localAddr, serverSide.remoteAddr);
    std::swap(serverSide.localPort, serverSide.remotePort);
    const EndpointKey clientKey = EndpointKey::Of(clientSide, TcpTable(family));
    const EndpointKey serverKey = EndpointKey::Of(serverSide, TcpTable(family));

    // The first refresh records one sample per connection, and a rate needs two.
    manager.Refresh();
    const ConnectionEntry* sender = manager.Find(ConnectionEntry::kTcp, clientKey);
    const ConnectionEntry* receiver = manager.Find(ConnectionEntry::kTcp, serverKey);
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(receiver, nullptr);
    EXPECT_FALSE(sender->traffic.RatesKnown());  // seen once: no rate yet

    constexpr size_t kRate = 4'000'000;  // bytes per second
    PacedTransfer transfer(p.client.Get(), p.server.Get(), kRate);
    // Let the transfer settle, then measure it over the interval of two refreshes.
    auto waitForBytes = [&](uint64_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (transfer.Received() < bytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return transfer.Received() >= bytes;
    };
    // A quarter second's worth, 1,000,000 bytes, lets the transfer settle before measuring.
    ASSERT_TRUE(waitForBytes(kRate / 4));
    const uint64_t startBytes = transfer.Received();
    const double start = SecondsNow();
    manager.Refresh();
    // Waits for half a second's worth more, 2,000,000 bytes, between the two refreshes.
    ASSERT_TRUE(waitForBytes(startBytes + kRate / 2));
    const uint64_t endBytes = transfer.Received();
    const double end = SecondsNow();
    manager.Refresh();
    // The receiver's own count over the same interval is the reference: about 2,000,000 bytes in
    // about 0.5 s gives about 4,000,000 bytes per second, and the checks allow 20% either way,
    // about 800,000.
    const double ownRate = static_cast<double>(endBytes - startBytes) / (end - start);

    // The entries found after the first refresh are read only once Holds confirms the manager
    // still has them.
    ASSERT_TRUE(manager.Holds(sender));
    ASSERT_TRUE(manager.Holds(receiver));
    ASSERT_TRUE(sender->traffic.RatesKnown());
    ASSERT_TRUE(receiver->traffic.RatesKnown());
    EXPECT_NEAR(sender->traffic.sendRate, ownRate, ownRate * 0.2);
    EXPECT_NEAR(receiver->traffic.receiveRate, ownRate, ownRate * 0.2);
    // Nothing flows the other way.
    EXPECT_LT(sender->traffic.receiveRate, ownRate * 0.01);
    EXPECT_LT(receiver->traffic.sendRate, ownRate * 0.01);
    // Stops the writer first, then shuts the server socket down to release the reader.
    transfer.Stop();
    transfer.StopReader(p.server.Get());
}

// The name generator labels the instances IPv4 and IPv6 instead of by index.
INSTANTIATE_TEST_SUITE_P(Families, LoopbackTrafficTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == AF_INET6 ? "IPv6" : "IPv4");
                         });

}  // namespace
