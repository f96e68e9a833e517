/*
 * Turns an address into text by hand: IPv4 as four decimal bytes, IPv6 as eight hexadecimal groups
 * where the first run of two or more zero groups collapses to "::".
 */
#include "core/resolve/AddressTextLocal.h"

#include <cstdio>

std::string AddressTextLocal(const IpAddress& address) {
    char buf[48];
    const auto& b = address.bytes;
    if (!address.IsV6()) {
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return buf;
    }
    unsigned groups[8];
    for (int g = 0; g < 8; ++g) {
        // Each group is a big-endian byte pair: bytes 0x20 and 0x01 make group 0x2001.
        groups[g] = (static_cast<unsigned>(b[2 * g]) << 8) | b[2 * g + 1];
    }
    std::string out;
    bool compressed = false;
    for (int g = 0; g < 8;) {
        if (!compressed && groups[g] == 0) {
            int run = 1;
            while (g + run < 8 && groups[g + run] == 0) {
                ++run;
            }
            if (run >= 2) {
                out += "::";
                compressed = true;
                g += run;
                continue;
            }
        }
        // No colon is added right after "::", which already ends in one; a lone zero group prints
        // as "0".
        if (!out.empty() && out.back() != ':') {
            out += ':';
        }
        std::snprintf(buf, sizeof buf, "%x", groups[g]);
        out += buf;
        ++g;
    }
    return out;
}
