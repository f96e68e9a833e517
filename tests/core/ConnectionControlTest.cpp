/*
 * Checks CloseConnection against a recording closer. An open TCP entry of either family is passed
 * on with its addresses, ports and socket cookie exactly as stored, and the closer's result is
 * returned unchanged. Entries that IsClosable refuses (listeners, TIME_WAIT, closed states, rows
 * already reported closed) and UDP entries give NotFound without any call to the closer.
 */
#include "core/engine/ConnectionControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One recorded call. The fields are in the order of the brace initialisation in CloseTcp, with
// both addresses before both ports, which differs from CloseTcp's parameter order.
struct CloseCall {
    bool ipv6;
    std::array<uint8_t, 16> localAddr, remoteAddr;
    uint16_t localPort, remotePort;
    uint64_t cookie;
};

// Implements the platform closer by keeping each call and returning whatever answer is set, so a
// test sees exactly what CloseConnection hands the system and what it does with the reply.
class RecordingCloser : public platform::IConnectionCloser {
public:
    platform::CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr,
                                   uint16_t localPort, const std::array<uint8_t, 16>& remoteAddr,
                                   uint16_t remotePort, uint64_t cookie) override {
        calls.push_back({ipv6, localAddr, remoteAddr, localPort, remotePort, cookie});
        return answer;
    }
    std::vector<CloseCall> calls;
    // Closed by default, so a call that reaches the closer is told it succeeded.
    platform::CloseResult answer = platform::CloseResult::Closed;
};

ConnectionEntry Tcp(const IpAddress& local, uint16_t localPort, const IpAddress& remote,
                    uint16_t remotePort) {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    e.state = platform::kStateEstablished;
    e.localAddr = local;
    e.localPort = localPort;
    e.remoteAddr = remote;
    e.remotePort = remotePort;
    // A cookie whose bytes all differ, so a truncation or byte swap on the way to the closer would
    // show.
    e.cookie = 0x1122334455667788ULL;
    return e;
}

TEST(ConnectionControl, ClosesTcpEntriesOfBothFamiliesWithTheirEndpointsAsStored) {
    // Once their last bytes are set, a6 is 2001:db8::1 and b6 is fe80::2; the other bytes stay
    // zero.
    uint8_t a6[16] = {0x20, 0x01, 0x0d, 0xb8}, b6[16] = {0xfe, 0x80};
    a6[15] = 1;
    b6[15] = 2;
    const ConnectionEntry entries[] = {
        Tcp(IpAddress::V4(10, 0, 0, 1), 0x5000, IpAddress::V4(10, 0, 0, 2), 0xBB01),
        Tcp(IpAddress::V6(a6), 0x1234, IpAddress::V6(b6), 0x0050),
    };
    for (const ConnectionEntry& e : entries) {
        RecordingCloser closer;
        // An answer other than the default proves that CloseConnection returns the closer's result
        // rather than its own.
        closer.answer = platform::CloseResult::NotPermitted;
        EXPECT_EQ(CloseConnection(e, closer), platform::CloseResult::NotPermitted);
        ASSERT_EQ(closer.calls.size(), 1u);
        const CloseCall& c = closer.calls[0];
        EXPECT_EQ(c.ipv6, e.localAddr.IsV6());
        EXPECT_EQ(c.localAddr, e.localAddr.bytes);
        EXPECT_EQ(c.remoteAddr, e.remoteAddr.bytes);
        EXPECT_EQ(c.localPort, e.localPort);  // network order, untouched
        EXPECT_EQ(c.remotePort, e.remotePort);
        EXPECT_EQ(c.cookie, e.cookie);  // the socket itself, not just its endpoints
    }
}

// A close acts on open connections only: a listener or a TIME_WAIT remain that shares the
// endpoints, or a row already reported closed, never reaches the system.
TEST(ConnectionControl, OnlyOpenConnectionsReachTheCloser) {
    const struct {
        const char* why;
        int32_t state;
        uint8_t status;
        bool reaches;
    } cases[] = {
        {"established", platform::kStateEstablished, ConnectionEntry::kNormal, true},
        {"new", platform::kStateEstablished, ConnectionEntry::kNew, true},
        {"syn sent", platform::kStateSynSent, ConnectionEntry::kNormal, true},
        {"close wait", platform::kStateCloseWait, ConnectionEntry::kNormal, true},
        {"listener", platform::kStateListen, ConnectionEntry::kNormal, false},
        {"time wait", platform::kStateTimeWait, ConnectionEntry::kNormal, false},
        {"closed state", platform::kStateClosed, ConnectionEntry::kNormal, false},
        {"delete tcb", platform::kStateDeleteTcb, ConnectionEntry::kNormal, false},
        {"gone (state 0)", 0, ConnectionEntry::kNormal, false},
        {"reported closed", platform::kStateEstablished, ConnectionEntry::kClosed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectionEntry e =
            Tcp(IpAddress::V4(127, 0, 0, 1), 0x1818, IpAddress::V4(127, 0, 0, 1), 0x9210);
        e.state = c.state;
        e.status = c.status;
        RecordingCloser closer;
        EXPECT_EQ(IsClosable(e), c.reaches);
        // A closable entry gets the closer's default Closed; any other gets NotFound without the
        // closer being asked.
        EXPECT_EQ(CloseConnection(e, closer),
                  c.reaches ? platform::CloseResult::Closed : platform::CloseResult::NotFound);
        EXPECT_EQ(closer.calls.size(), c.reaches ? 1u : 0u);
    }
}

TEST(ConnectionControl, LeavesUdpEntriesAlone) {
    ConnectionEntry udp;
    udp.protocol = ConnectionEntry::kUdp;
    udp.localAddr = IpAddress::V4(127, 0, 0, 1);
    udp.localPort = 0x3500;
    RecordingCloser closer;
    // A UDP entry has no connection to close: NotFound, and the closer is never called.
    EXPECT_EQ(CloseConnection(udp, closer), platform::CloseResult::NotFound);
    EXPECT_TRUE(closer.calls.empty());
}

}  // namespace
