#include "core/resolve/CountryLookupAddress.h"

#include <algorithm>

IpAddress CountryLookupAddress(const IpAddress& address) {
    if (!address.IsV6()) {
        return address;
    }
    const auto& b = address.bytes;
    const bool mapped =
        std::all_of(b.begin(), b.begin() + 10, [](uint8_t byte) { return byte == 0; }) &&
        b[10] == 0xff && b[11] == 0xff;
    return mapped ? IpAddress::V4(b.data() + 12) : address;
}
