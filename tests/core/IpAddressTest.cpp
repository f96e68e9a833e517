/*
 * Checks that IpAddress equality compares the family and only the bytes that family uses, four for
 * IPv4 and sixteen for IPv6, and ignores the scope, and that equal addresses hash the same. IsAny
 * is checked for all-zero addresses of both families.
 */
#include "core/engine/IpAddress.h"

#include <gtest/gtest.h>

#include "TestAddress.h"

namespace {

TEST(IpAddress, EqualityComparesFamilyAndTheFamilysBytes) {
    struct Case {
        const char* what;
        IpAddress a, b;
        bool equal;
    };
    IpAddress v4WithJunk = IpAddress::V4(10, 0, 0, 1);
    // Equality must ignore this byte for IPv4, and the hash must ignore it too, since the pair is
    // checked as equal.
    v4WithJunk.bytes[8] = 0xAA;  // beyond the four bytes an IPv4 address uses
    IpAddress scoped = V6({0xfe, 0x80});
    // Scope 7 against scope 0 must still compare equal and hash the same.
    scoped.scope = 7;
    const Case cases[] = {
        {"same v4", IpAddress::V4(10, 0, 0, 1), IpAddress::V4(10, 0, 0, 1), true},
        {"other v4", IpAddress::V4(10, 0, 0, 1), IpAddress::V4(10, 0, 0, 2), false},
        {"v4 ignores tail bytes", IpAddress::V4(10, 0, 0, 1), v4WithJunk, true},
        {"v4 and v6 sharing four bytes", IpAddress::V4(10, 0, 0, 1), V6({10, 0, 0, 1}), false},
        {"same v6", V6({0x20, 0x01, 0x0d, 0xb8}), V6({0x20, 0x01, 0x0d, 0xb8}), true},
        {"v6 differs in last byte", V6({0x20, 0x01}),
         [] {
             IpAddress a = V6({0x20, 0x01});
             a.bytes[15] = 1;
             return a;
         }(),
         false},
        {"scope is not compared", V6({0xfe, 0x80}), scoped, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Hashes are compared only for equal pairs, since unequal addresses may share a hash.
        if (c.equal) {
            EXPECT_EQ(c.a.Hash(), c.b.Hash()) << c.what;
        }
    }
}

TEST(IpAddress, AnyAddress) {
    // A default-constructed address counts as the any address.
    EXPECT_TRUE(IpAddress{}.IsAny());
    EXPECT_TRUE(V6({}).IsAny());
    EXPECT_FALSE(IpAddress::V4(127, 0, 0, 1).IsAny());
    IpAddress v6 = V6({});
    // A single nonzero last byte is enough to make the IPv6 address not any.
    v6.bytes[15] = 1;
    EXPECT_FALSE(v6.IsAny());
}

}  // namespace
