#pragma once

#include <iphlpapi.h>

#include <cstdint>
#include <vector>

namespace platform::win {

// Reads one table of the address family (AF_INET, AF_INET6) and class given through
// GetExtendedTcpTable or GetExtendedUdpTable into `buffer`, which grows while sockets open
// between the size query and the read. Returns the call's answer (NO_ERROR when `buffer`
// holds the table).
DWORD ReadIpHelperTable(ULONG family, TCP_TABLE_CLASS table, std::vector<uint8_t>& buffer);
DWORD ReadIpHelperTable(ULONG family, UDP_TABLE_CLASS table, std::vector<uint8_t>& buffer);

}  // namespace platform::win
