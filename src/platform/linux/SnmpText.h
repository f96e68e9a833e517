#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ProtocolStatistics.h"

namespace platform::linux_impl {

// Parsers of the kernel's counter tables. Fields are taken by the names the table gives
// them, never by position. Only whole lines (ending in a line feed) are read, so a
// table cut short loses its last line instead of giving a shortened number.

// /proc/net/snmp: pairs of "Group: Name Name ..." and "Group: value value ..." lines.
// Adds "<Group><Name>" for every field with a value.
void ParseSnmp(std::string_view text, CounterSnapshot& out);

// /proc/net/snmp6: "Name value" lines.
void ParseSnmp6(std::string_view text, CounterSnapshot& out);

// Socket counts of /proc/net/sockstat and sockstat6 ("TCP: inuse 5 orphan 0 tw 2 ...").
struct SocketCounts {
    bool tcpRead = false;
    uint64_t tcpInUse = 0;
    uint64_t tcpTimeWait = 0;
    bool tcp6Read = false;
    uint64_t tcp6InUse = 0;
    bool udpRead = false;
    uint64_t udpInUse = 0;
    bool udp6Read = false;
    uint64_t udp6InUse = 0;
};
void ParseSockstat(std::string_view text, SocketCounts& counts);

// The number of whole lines of a text.
uint64_t CountLines(std::string_view text);

// A decimal number as the kernel prints it, with an optional minus sign (kept as its
// two's complement). False for anything else or a number beyond 64 bits.
bool ParseCounter(std::string_view text, uint64_t& value);

}  // namespace platform::linux_impl
