#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ConnectionTables.h"

namespace platform {

// The owner-PID socket tables of Windows' IP Helper (GetExtendedTcpTable and
// GetExtendedUdpTable with the *_OWNER_PID_ALL classes), read from their bytes so that the
// translation runs, and is tested, on any system. A table is a 32-bit row count followed by
// that many rows of 32-bit little-endian fields:
//   TCP IPv4 (24 bytes): state, local address, local port, remote address, remote port, PID
//   TCP IPv6 (56 bytes): local address[16], local scope, local port,
//                        remote address[16], remote scope, remote port, state, PID
//   UDP IPv4 (12 bytes): local address, local port, PID
//   UDP IPv6 (28 bytes): local address[16], local scope, local port, PID
// Addresses are in network order; a port field holds the port in network order in its
// first two bytes (the upper two are zero); TCP states are numbered 1 CLOSED to
// 12 DELETE_TCB, as TcpState.
namespace iphelper {
inline constexpr size_t kTcp4RowSize = 24;
inline constexpr size_t kTcp6RowSize = 56;
inline constexpr size_t kUdp4RowSize = 12;
inline constexpr size_t kUdp6RowSize = 28;
inline constexpr size_t kCountSize = 4;  // rows begin right after the count

// Bytes of one row of the table of this kind.
size_t RowSize(TableKind kind);
}  // namespace iphelper

// Appends the rows of one table to `out`. Returns false, with nothing appended, when the
// buffer is shorter than its row count says. A state outside 1..12 is read as CLOSED. The
// scope ids of IPv6 rows are skipped: addresses from the tables carry scope 0. Rows keep
// the PID the table gives (0 on Windows for TIME_WAIT remains and the idle process).
bool TranslateIpHelperTable(TableKind kind, const uint8_t* data, size_t size,
                            std::vector<SocketRow>& out);

}  // namespace platform
