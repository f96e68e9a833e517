// Windows' owner-PID socket tables translated from synthetic buffers, laid out byte by byte
// as the system delivers them.
#include "platform/common/IpHelperRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using platform::SocketRow;
using platform::TableKind;

// Builds a table: the row count, then each row's fields in order.
class TableBytes {
public:
    TableBytes& Dword(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    // A port field: the port in network order in its first two bytes, then two zeros.
    TableBytes& Port(uint16_t hostOrder) {
        bytes_.push_back(static_cast<uint8_t>(hostOrder >> 8));
        bytes_.push_back(static_cast<uint8_t>(hostOrder & 0xFF));
        bytes_.push_back(0);
        bytes_.push_back(0);
        return *this;
    }
    TableBytes& Bytes(std::initializer_list<uint8_t> values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    std::vector<uint8_t>& Get() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<SocketRow> Translate(TableKind kind, const std::vector<uint8_t>& bytes) {
    std::vector<SocketRow> rows;
    EXPECT_TRUE(platform::TranslateIpHelperTable(kind, bytes.data(), bytes.size(), rows));
    return rows;
}

// The port as the program keeps it: network order in memory.
uint16_t NetPort(uint16_t hostOrder) {
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(hostOrder >> 8),
                                       static_cast<uint8_t>(hostOrder & 0xFF)};
    uint16_t port = 0;
    std::memcpy(&port, bytes.data(), 2);
    return port;
}

const std::initializer_list<uint8_t> kLinkLocal = {0xfe, 0x80, 0,    0,    0,    0,    0,    0,
                                                   0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
const std::initializer_list<uint8_t> kDocumentation6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                                        0,    0,    0,    0,    0, 0, 0, 0x07};

TEST(IpHelperRows, Tcp4RowKeepsAddressAndPortBytesInNetworkOrder) {
    TableBytes table;
    table.Dword(1)
        .Dword(5)  // ESTABLISHED
        .Bytes({192, 0, 2, 10})
        .Port(0x1F90)  // 8080: bytes 0x1F 0x90
        .Bytes({198, 51, 100, 7})
        .Port(443)
        .Dword(4242);
    const auto rows = Translate(TableKind::Tcp4, table.Get());
    ASSERT_EQ(rows.size(), 1u);
    const SocketRow& row = rows[0];
    EXPECT_EQ((std::array<uint8_t, 4>{row.localAddr[0], row.localAddr[1], row.localAddr[2],
                                      row.localAddr[3]}),
              (std::array<uint8_t, 4>{192, 0, 2, 10}));
    EXPECT_EQ(row.remoteAddr[0], 198);
    EXPECT_EQ(row.remoteAddr[3], 7);
    EXPECT_EQ(row.localAddr[4], 0);  // an IPv4 address fills the first four bytes only
    EXPECT_EQ(row.localPort, NetPort(8080));
    EXPECT_EQ(row.remotePort, NetPort(443));
    EXPECT_EQ(row.state, platform::kStateEstablished);
    EXPECT_EQ(row.pid, 4242u);
    EXPECT_EQ(row.inode, 0u);
}

// Every state the system numbers maps to the same state here; anything else is CLOSED.
TEST(IpHelperRows, EveryTcpStateMapsAndUnknownOnesAreClosed) {
    const std::vector<std::pair<uint32_t, int32_t>> cases = {
        {1, platform::kStateClosed},           {2, platform::kStateListen},
        {3, platform::kStateSynSent},          {4, platform::kStateSynRcvd},
        {5, platform::kStateEstablished},      {6, platform::kStateFinWait1},
        {7, platform::kStateFinWait2},         {8, platform::kStateCloseWait},
        {9, platform::kStateClosing},          {10, platform::kStateLastAck},
        {11, platform::kStateTimeWait},        {12, platform::kStateDeleteTcb},
        {0, platform::kStateClosed},           {13, platform::kStateClosed},
        {0xFFFFFFFFu, platform::kStateClosed},
    };
    for (const auto& [system, ours] : cases) {
        TableBytes v4;
        v4.Dword(1)
            .Dword(system)
            .Bytes({127, 0, 0, 1})
            .Port(1)
            .Bytes({127, 0, 0, 1})
            .Port(2)
            .Dword(0);
        TableBytes v6;
        v6.Dword(1)
            .Bytes(kDocumentation6)
            .Dword(0)
            .Port(1)
            .Bytes(kDocumentation6)
            .Dword(0)
            .Port(2)
            .Dword(system)
            .Dword(0);
        const auto rows4 = Translate(TableKind::Tcp4, v4.Get());
        const auto rows6 = Translate(TableKind::Tcp6, v6.Get());
        ASSERT_EQ(rows4.size(), 1u);
        ASSERT_EQ(rows6.size(), 1u);
        EXPECT_EQ(rows4[0].state, ours) << "system state " << system;
        EXPECT_EQ(rows6[0].state, ours) << "system state " << system << " (IPv6)";
    }
}

// The scope ids sit between address and port: skipping them keeps every later field in place.
TEST(IpHelperRows, Tcp6RowSkipsScopesAndKeepsAddressesPortsAndPid) {
    TableBytes table;
    table.Dword(1)
        .Bytes(kLinkLocal)
        .Dword(12)  // scope: interface 12
        .Port(22)
        .Bytes(kDocumentation6)
        .Dword(0xA5A5A5A5u)  // a remote scope the system would not give: still skipped
        .Port(50001)
        .Dword(2)
        .Dword(777);
    const auto rows = Translate(TableKind::Tcp6, table.Get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].localAddr[0], 0xfe);
    EXPECT_EQ(rows[0].localAddr[15], 0x55);
    EXPECT_EQ(rows[0].remoteAddr[1], 0x01);
    EXPECT_EQ(rows[0].remoteAddr[15], 0x07);
    EXPECT_EQ(rows[0].localPort, NetPort(22));
    EXPECT_EQ(rows[0].remotePort, NetPort(50001));
    EXPECT_EQ(rows[0].state, platform::kStateListen);
    EXPECT_EQ(rows[0].pid, 777u);
}

TEST(IpHelperRows, UdpRowsAreListenersWithoutRemoteEnd) {
    TableBytes v4;
    v4.Dword(2).Bytes({0, 0, 0, 0}).Port(53).Dword(10).Bytes({127, 0, 0, 1}).Port(65535).Dword(0);
    TableBytes v6;
    v6.Dword(1).Bytes(kLinkLocal).Dword(3).Port(546).Dword(99);
    const auto rows4 = Translate(TableKind::Udp4, v4.Get());
    const auto rows6 = Translate(TableKind::Udp6, v6.Get());
    ASSERT_EQ(rows4.size(), 2u);
    ASSERT_EQ(rows6.size(), 1u);
    EXPECT_EQ(rows4[0].localPort, NetPort(53));
    EXPECT_EQ(rows4[0].pid, 10u);
    EXPECT_EQ(rows4[1].localAddr[0], 127);
    EXPECT_EQ(rows4[1].localPort, NetPort(65535));
    // Owner PID 0 (what Wine and TIME_WAIT remains report) stays as the table gives it.
    EXPECT_EQ(rows4[1].pid, 0u);
    for (const SocketRow& row : {rows4[0], rows4[1], rows6[0]}) {
        EXPECT_EQ(row.state, platform::kStateListen);
        EXPECT_EQ(row.remotePort, 0u);
        EXPECT_EQ(row.remoteAddr, (std::array<uint8_t, 16>{}));
    }
    EXPECT_EQ(rows6[0].localPort, NetPort(546));
    EXPECT_EQ(rows6[0].pid, 99u);
}

// A count larger than the bytes that follow is refused as a whole; an empty table is fine.
TEST(IpHelperRows, ShortOrEmptyBuffers) {
    const std::vector<std::pair<TableKind, size_t>> kinds = {
        {TableKind::Tcp4, 24}, {TableKind::Tcp6, 56}, {TableKind::Udp4, 12}, {TableKind::Udp6, 28}};
    for (const auto& [kind, rowSize] : kinds) {
        EXPECT_EQ(platform::iphelper::RowSize(kind), rowSize);
        TableBytes table;
        table.Dword(2);
        table.Get().resize(4 + 2 * rowSize - 1);
        std::vector<SocketRow> rows(1);
        EXPECT_FALSE(
            platform::TranslateIpHelperTable(kind, table.Get().data(), table.Get().size(), rows));
        EXPECT_EQ(rows.size(), 1u);  // nothing appended
        TableBytes huge;
        huge.Dword(0xFFFFFFFFu);
        EXPECT_FALSE(
            platform::TranslateIpHelperTable(kind, huge.Get().data(), huge.Get().size(), rows));
        TableBytes empty;
        empty.Dword(0);
        EXPECT_TRUE(
            platform::TranslateIpHelperTable(kind, empty.Get().data(), empty.Get().size(), rows));
        EXPECT_EQ(rows.size(), 1u);
        const uint8_t three[3] = {0, 0, 0};
        EXPECT_FALSE(platform::TranslateIpHelperTable(kind, three, sizeof three, rows));
        EXPECT_FALSE(platform::TranslateIpHelperTable(kind, nullptr, 0, rows));
    }
}

}  // namespace
