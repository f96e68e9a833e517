#include <gtest/gtest.h>

#include "core/resolve/CQuorHostCache.h"
#include "platform/ReverseLookup.h"

namespace {

// The loopback address has a name on every system (the hosts file), so this needs no
// network.
TEST(ReverseLookup, LoopbackHasAName) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const auto name = platform::ReverseLookup(loopback, false);
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

TEST(ReverseLookup, CacheResolvesLoopbackThroughTheSystem) {
    CQuorHostCache cache;
    std::string name;
    EXPECT_TRUE(cache.ResolveName(IpAddress::V4(127, 0, 0, 1), name));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "127.0.0.1");
}

}  // namespace
