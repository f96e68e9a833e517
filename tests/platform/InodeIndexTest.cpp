/*
 * Fuzzes InodeIndex against std::unordered_map with 200000 seeded random steps that each insert or
 * erase a key. Every 997 steps the index's size, and each key the map holds along with its stored
 * pid, must match.
 */
#include "platform/linux/InodeIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using platform::linux_impl::InodeIndex;

// Random inserts and erasures, with many colliding keys, against a standard map.
TEST(InodeIndex, AgreesWithAStandardMapThroughGrowthAndErasure) {
    std::mt19937_64 random(42);
    InodeIndex index;
    std::unordered_map<uint64_t, uint32_t> expected;
    for (int step = 0; step < 200000; ++step) {
        // Small key range: long probe runs, wrap-around and many erasures inside runs.
        const uint64_t inode = 1 + random() % 5000 * (step % 2 == 0 ? 1 : 1024);
        if (random() % 3 == 0) {
            index.Erase(inode);
            expected.erase(inode);
        } else {
            bool inserted = false;
            InodeIndex::Slot& slot = index.Insert(inode, inserted);
            EXPECT_EQ(inserted, !expected.contains(inode));
            if (inserted) {
                // The pid is written only on a fresh insert, so a repeated key keeps its first
                // pid, as the map's does.
                slot.pid = static_cast<uint32_t>(step);
                expected[inode] = static_cast<uint32_t>(step);
            }
        }
        if (step % 997 == 0) {
            ASSERT_EQ(index.Size(), expected.size());
            for (const auto& [key, pid] : expected) {
                const InodeIndex::Slot* slot = index.Find(key);
                ASSERT_NE(slot, nullptr) << key;
                ASSERT_EQ(slot->pid, pid);
            }
        }
    }
    // Key 0 is never inserted because every key is at least 1.
    EXPECT_EQ(index.Find(0), nullptr);
    EXPECT_EQ(index.Find(999999999), nullptr);
}

}  // namespace
