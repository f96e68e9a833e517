#pragma once

#include "core/engine/IpAddress.h"

// The address whose country stands for `address`: the embedded IPv4 address of an
// IPv4-mapped IPv6 address (::ffff:a.b.c.d, how dual-stack sockets show IPv4 peers),
// else the address itself. Only the lookup uses it; the address text stays IPv6.
IpAddress CountryLookupAddress(const IpAddress& address);
