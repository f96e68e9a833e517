#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/IpAddress.h"

// The one way every endpoint value becomes text (lists, rules, logs, reports, the
// resolver) and how address and state texts are read back. All functions may be
// called from any thread.

// "CLOSED" (1) ... "DELETE_TCB" (12); "N/A" for any other number, 0 included.
std::string_view StateText(int32_t state);
// The state number of one of the twelve names, in any case; 0 for anything else.
int32_t StateFromText(std::string_view text);
// "TCP" for protocol 2, "UDP" for anything else.
std::string_view ProtocolText(int32_t protocol);

// Dotted decimal for IPv4; for IPv6 eight lower-case hexadecimal groups where the
// first run of two or more zero groups becomes "::". Never a dotted tail, never a
// scope.
std::string AddressText(const IpAddress& address);
// Reads a dotted-decimal IPv4 address (exactly four decimal parts 0-255) or a numeric
// IPv6 address (with "::", an optional dotted IPv4 tail and an optional "%zone",
// which is dropped). On failure returns false and leaves `out` 0.0.0.0.
bool ParseAddress(std::string_view text, IpAddress& out);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Port numbers are kept in network byte order; these turn them round.
uint16_t NetPortToHost(uint16_t portNet);
uint16_t HostPortToNet(uint16_t port);

// The service name of a port (network byte order) for TCP or UDP when `convertPort`
// is on and the system's service database knows one, else the decimal number.
// Lookups are cached for the life of the program.
std::string PortText(uint16_t portNet, bool isTcp, bool convertPort);
// The PID as an unsigned decimal number.
std::string PidText(uint32_t pid);
