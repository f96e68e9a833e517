/*
 * Translates IP Helper owner-PID socket tables from raw bytes into SocketRow values:
 * TranslateIpHelperTable checks the row count against the buffer, then Row reads each fixed-size
 * row at its offset through Dword for little-endian fields, Port for network-order ports and State
 * for TCP states.
 */
#include "platform/common/IpHelperRows.h"

#include <cstring>

namespace platform {

namespace iphelper {
// Udp6, and any value outside the enum, gets the UDP IPv6 size.
size_t RowSize(TableKind kind) {
    switch (kind) {
        case TableKind::Tcp4:
            return kTcp4RowSize;
        case TableKind::Tcp6:
            return kTcp6RowSize;
        case TableKind::Udp4:
            return kUdp4RowSize;
        case TableKind::Udp6:
            break;
    }
    return kUdp6RowSize;
}
}  // namespace iphelper

namespace {

// Assembles the value little-endian whatever the host's byte order; bytes 01 00 00 00 give 1.
uint32_t Dword(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The port stays in network order: its two bytes are copied as they lie.
uint16_t Port(const uint8_t* at) {
    uint16_t port = 0;
    std::memcpy(&port, at, sizeof port);
    return port;
}

// A value outside CLOSED..DELETE_TCB becomes CLOSED, so 0 or 13 both give 1.
int32_t State(uint32_t value) {
    if (value < kStateClosed || value > kStateDeleteTcb) {
        return kStateClosed;
    }
    return static_cast<int32_t>(value);
}

// UDP rows set no state and no remote address or port; those keep SocketRow's defaults.
SocketRow Row(TableKind kind, const uint8_t* at) {
    SocketRow row;
    switch (kind) {
        case TableKind::Tcp4:
            row.state = State(Dword(at));
            std::memcpy(row.localAddr.data(), at + 4, 4);
            row.localPort = Port(at + 8);
            std::memcpy(row.remoteAddr.data(), at + 12, 4);
            row.remotePort = Port(at + 16);
            row.pid = Dword(at + 20);
            break;
        case TableKind::Tcp6:
            // The scope ids (at 16 and 40) are not kept: addresses from the tables have
            // scope 0.
            std::memcpy(row.localAddr.data(), at, 16);
            row.localPort = Port(at + 20);
            std::memcpy(row.remoteAddr.data(), at + 24, 16);
            row.remotePort = Port(at + 44);
            row.state = State(Dword(at + 48));
            row.pid = Dword(at + 52);
            break;
        case TableKind::Udp4:
            std::memcpy(row.localAddr.data(), at, 4);
            row.localPort = Port(at + 4);
            row.pid = Dword(at + 8);
            break;
        case TableKind::Udp6:
            std::memcpy(row.localAddr.data(), at, 16);
            row.localPort = Port(at + 20);
            row.pid = Dword(at + 24);
            break;
    }
    return row;
}

}  // namespace

bool TranslateIpHelperTable(TableKind kind, const uint8_t* data, size_t size,
                            std::vector<SocketRow>& out) {
    // A buffer too short for the count itself is refused before it is read.
    if (data == nullptr || size < iphelper::kCountSize) {
        return false;
    }
    const size_t count = Dword(data);
    const size_t rowSize = iphelper::RowSize(kind);
    // Dividing the bytes after the count, instead of multiplying count by rowSize, cannot
    // overflow: 100 bytes of Tcp4 hold (100 - 4) / 24 = 4 rows, so a count of 5 fails.
    if (count > (size - iphelper::kCountSize) / rowSize) {
        return false;
    }
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(Row(kind, data + iphelper::kCountSize + i * rowSize));
    }
    return true;
}

}  // namespace platform
