#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/engine/IpAddress.h"

// An IPv6 address from its leading bytes; the rest are zero.
inline IpAddress V6(std::initializer_list<uint8_t> head) {
    uint8_t b[16] = {};
    size_t i = 0;
    for (uint8_t v : head) {
        b[i++] = v;
    }
    return IpAddress::V6(b);
}
