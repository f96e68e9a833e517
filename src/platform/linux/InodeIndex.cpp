/*
 * A linear-probing hash table keyed by inode, in which a slot whose inode is 0 is free. Find and
 * Insert probe forward from Home until they reach a match or a free slot. Insert grows the table
 * beforehand whenever it would become more than half full. Erase shifts later members of the run
 * back so that no probe chain is cut. Rehash rebuilds the table by feeding every old slot through
 * Insert.
 */
#include "platform/linux/InodeIndex.h"

#include <utility>

namespace platform::linux_impl {

// An empty table has no slots to index, and inode 0 would match a free slot, so both cases return
// null at once.
InodeIndex::Slot* InodeIndex::Find(uint64_t inode) {
    if (count_ == 0 || inode == 0) {
        return nullptr;
    }
    // This loop ends because Insert keeps at least half of the slots free, so every probe reaches
    // a free slot.
    for (size_t i = Home(inode);; i = (i + 1) & mask_) {
        if (slots_[i].inode == inode) {
            return &slots_[i];
        }
        if (slots_[i].inode == 0) {
            return nullptr;
        }
    }
}

// Growth is checked before the search, so even an inode that is already present can grow the
// table. For example, with 1024 slots the 513th entry gives (512+1)*2 = 1026 > 1024, and the table
// doubles to 2048.
InodeIndex::Slot& InodeIndex::Insert(uint64_t inode, bool& inserted) {
    // Keep the table at most half full so that probe runs stay short.
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow();
    }
    size_t i = Home(inode);
    while (slots_[i].inode != 0) {
        if (slots_[i].inode == inode) {
            inserted = false;
            return slots_[i];
        }
        i = (i + 1) & mask_;
    }
    // This resets pid, fd and both refresh counters to their defaults before the inode is set.
    slots_[i] = Slot{};
    slots_[i].inode = inode;
    ++count_;
    inserted = true;
    return slots_[i];
}

void InodeIndex::Erase(uint64_t inode) {
    Slot* slot = Find(inode);
    if (slot == nullptr) {
        return;
    }
    // Backward-shift deletion: pull later members of the probe run into the hole so that
    // no lookup stops early at it.
    size_t hole = static_cast<size_t>(slot - slots_.data());
    for (size_t j = (hole + 1) & mask_; slots_[j].inode != 0; j = (j + 1) & mask_) {
        const size_t home = Home(slots_[j].inode);
        // Entry j may stay when its home lies cyclically in (hole, j], since its probe never
        // crosses the hole. For example, with hole=5 and j=7, home 6 stays, while home 4 moves
        // into 5.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    --count_;
}

void InodeIndex::Grow() {
    Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
}

// The size only ever doubles and never shrinks. For example, a count of 3000 on an empty table
// goes 1024, 2048, 4096, 8192.
void InodeIndex::Reserve(size_t count) {
    size_t size = slots_.empty() ? 1024 : slots_.size();
    while (count * 2 > size) {
        size *= 2;
    }
    if (size != slots_.size()) {
        Rehash(size);
    }
}

void InodeIndex::Rehash(size_t size) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& s : old) {
        if (s.inode != 0) {
            bool inserted = false;
            // Assigning s copies pid, fd and the refresh counters onto the fresh slot.
            Insert(s.inode, inserted) = s;
        }
    }
}

}  // namespace platform::linux_impl
