#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace platform::win {

// Reads one table through GetExtendedTcpTable (tcp) or GetExtendedUdpTable into `buffer`,
// of the address family (AF_INET, AF_INET6) and the table class (TCP_TABLE_… or
// UDP_TABLE_…) given; the buffer grows while sockets open between the size query and the
// read. Returns the call's answer (NO_ERROR when `buffer` holds the table).
DWORD ReadIpHelperTable(bool tcp, ULONG family, int tableClass, std::vector<uint8_t>& buffer);

}  // namespace platform::win
