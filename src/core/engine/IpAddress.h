#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

// An IPv4 or IPv6 address in network byte order. An IPv4 address sits in the first
// four bytes with the other twelve zero.
struct IpAddress {
    std::array<uint8_t, 16> bytes{};
    int32_t ipv6 = 0;   // 0 IPv4, 1 IPv6
    int32_t scope = 0;  // always 0 for addresses that come from the tables

    static IpAddress V4(const uint8_t* four) {
        IpAddress a;
        std::memcpy(a.bytes.data(), four, 4);
        return a;
    }
    static IpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        const uint8_t four[4] = {a, b, c, d};
        return V4(four);
    }
    static IpAddress V6(const uint8_t* sixteen) {
        IpAddress a;
        std::memcpy(a.bytes.data(), sixteen, 16);
        a.ipv6 = 1;
        return a;
    }

    bool IsV6() const { return ipv6 != 0; }

    // True for 0.0.0.0 and ::.
    bool IsAny() const {
        const size_t n = IsV6() ? 16 : 4;
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] != 0) {
                return false;
            }
        }
        return true;
    }

    // True for an IPv4-mapped IPv6 address (::ffff:a.b.c.d), how a dual-stack socket
    // shows an IPv4 peer.
    bool IsV4Mapped() const {
        if (!IsV6() || bytes[10] != 0xff || bytes[11] != 0xff) {
            return false;
        }
        for (size_t i = 0; i < 10; ++i) {
            if (bytes[i] != 0) {
                return false;
            }
        }
        return true;
    }
    // The embedded IPv4 address of an IPv4-mapped address, else the address itself: the
    // address that stands for this one in lookups and comparisons of hosts.
    IpAddress Unmapped() const { return IsV4Mapped() ? V4(bytes.data() + 12) : *this; }

    // Equal when the families match and the family's bytes match; the scope is not compared.
    friend bool operator==(const IpAddress& a, const IpAddress& b) {
        if ((a.ipv6 != 0) != (b.ipv6 != 0)) {
            return false;
        }
        return std::memcmp(a.bytes.data(), b.bytes.data(), a.IsV6() ? 16 : 4) == 0;
    }
    friend bool operator!=(const IpAddress& a, const IpAddress& b) { return !(a == b); }

    // A hash consistent with operator==.
    size_t Hash() const {
        uint64_t h = IsV6() ? 0x9e3779b97f4a7c15ULL : 0x7f4a7c159e3779b9ULL;
        const size_t n = IsV6() ? 16 : 4;
        for (size_t i = 0; i < n; ++i) {
            h ^= bytes[i];
            h *= 0x100000001b3ULL;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

template <>
struct std::hash<IpAddress> {
    size_t operator()(const IpAddress& a) const noexcept { return a.Hash(); }
};
