#include "core/engine/EntryIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Item {
    int value = 0;
};

// Crowds every item into eight neighbouring home slots that straddle the end of the
// smallest table, so that inserts probe past the end and erases shift across it.
struct CrowdedHash {
    uint64_t operator()(const Item* item) const { return 60 + (item - Base()) % 8; }
    static const Item*& Base() {
        static const Item* base = nullptr;
        return base;
    }
};

// Inserts every item, erases every other one in a scrambled order, and checks after each
// erase that each item is found exactly while it is in the table.
template <class Index>
void InsertEraseAndFind() {
    std::vector<Item> items(30);
    CrowdedHash::Base() = items.data();
    const CrowdedHash hash;
    Index index;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].value = static_cast<int>(i);
        index.Insert(hash(&items[i]), &items[i]);
    }
    std::vector<bool> present(items.size(), true);
    for (size_t step = 0; step < items.size() / 2; ++step) {
        const size_t gone = (step * 7) % (items.size() / 2) * 2;
        auto* slot = index.FindEntry(hash(&items[gone]), &items[gone]);
        ASSERT_NE(slot, nullptr) << gone;
        index.Erase(*slot);
        present[gone] = false;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item* item = &items[i];
            auto* found = index.Find(hash(item), [item](const Item& e) { return &e == item; });
            EXPECT_EQ(found != nullptr, present[i]) << "item " << i << " after erasing " << gone;
            EXPECT_EQ(index.FindEntry(hash(item), item) != nullptr, present[i]) << i;
        }
    }
    EXPECT_EQ(index.Size(), items.size() - items.size() / 2);
}

TEST(EntryIndexTest, StoredAndRecomputedHashesFindWhatIsLeftAfterErases) {
    InsertEraseAndFind<EntryIndex<int, Item>>();
    InsertEraseAndFind<EntryIndex<int, Item, CrowdedHash>>();
}

}  // namespace
