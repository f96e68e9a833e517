#pragma once

#include <string>

#include "core/engine/IpAddress.h"

// Dotted IPv4 text, or IPv6 as eight lower-case hexadecimal groups where the first run
// of two or more zero groups becomes "::"; never a dotted tail, no scope.
std::string AddressTextLocal(const IpAddress& address);
