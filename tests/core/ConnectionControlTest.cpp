#include "core/engine/ConnectionControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CloseCall {
    bool ipv6;
    std::array<uint8_t, 16> localAddr, remoteAddr;
    uint16_t localPort, remotePort;
};

class RecordingCloser : public platform::IConnectionCloser {
public:
    platform::CloseResult CloseTcp(bool ipv6, const std::array<uint8_t, 16>& localAddr,
                                   uint16_t localPort, const std::array<uint8_t, 16>& remoteAddr,
                                   uint16_t remotePort) override {
        calls.push_back({ipv6, localAddr, remoteAddr, localPort, remotePort});
        return answer;
    }
    std::vector<CloseCall> calls;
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
    return e;
}

TEST(ConnectionControl, ClosesTcpEntriesOfBothFamiliesWithTheirEndpointsAsStored) {
    uint8_t a6[16] = {0x20, 0x01, 0x0d, 0xb8}, b6[16] = {0xfe, 0x80};
    a6[15] = 1;
    b6[15] = 2;
    const ConnectionEntry entries[] = {
        Tcp(IpAddress::V4(10, 0, 0, 1), 0x5000, IpAddress::V4(10, 0, 0, 2), 0xBB01),
        Tcp(IpAddress::V6(a6), 0x1234, IpAddress::V6(b6), 0x0050),
    };
    for (const ConnectionEntry& e : entries) {
        RecordingCloser closer;
        closer.answer = platform::CloseResult::NotPermitted;
        EXPECT_EQ(CloseConnection(e, closer), platform::CloseResult::NotPermitted);
        ASSERT_EQ(closer.calls.size(), 1u);
        const CloseCall& c = closer.calls[0];
        EXPECT_EQ(c.ipv6, e.localAddr.IsV6());
        EXPECT_EQ(c.localAddr, e.localAddr.bytes);
        EXPECT_EQ(c.remoteAddr, e.remoteAddr.bytes);
        EXPECT_EQ(c.localPort, e.localPort);  // network order, untouched
        EXPECT_EQ(c.remotePort, e.remotePort);
    }
}

TEST(ConnectionControl, LeavesUdpEntriesAlone) {
    ConnectionEntry udp;
    udp.protocol = ConnectionEntry::kUdp;
    udp.localAddr = IpAddress::V4(127, 0, 0, 1);
    udp.localPort = 0x3500;
    RecordingCloser closer;
    EXPECT_EQ(CloseConnection(udp, closer), platform::CloseResult::NotFound);
    EXPECT_TRUE(closer.calls.empty());
}

}  // namespace
