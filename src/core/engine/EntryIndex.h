#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

class ConnectionEntry;

// Spreads every bit of v over the whole result (the finaliser of MurmurHash3), so that
// values which differ only in a few low bits, such as neighbouring ports, land far apart.
inline uint64_t MixBits(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
}

// Open-addressing hash table of stored entries (objects of type Key, held by pointer)
// under a caller-computed 64-bit hash, with a payload per entry. Slots sit in one array (linear
// probing), so a lookup costs one probe run and no allocation. The stored hash spares following
// the entry pointer of every slot on the way, so even a longer run reads only neighbouring
// slots: the table may be four fifths full, which keeps 1.25 to 2.5 slots per entry (2 to 4
// at half full). The hash must be well mixed in its low bits. An empty slot has a null entry.
// Slot addresses change when the table grows or when an entry is erased.
//
// Where the hash is a function of the entry's address alone, HashOfEntry (a function object
// taking const Key*) works it out again from the slot's pointer instead, so that a slot holds
// no hash.
template <class Payload, class Key = ConnectionEntry, class HashOfEntry = void>
class EntryIndex {
    static constexpr bool kStoresHash = std::is_void_v<HashOfEntry>;
    struct NoHash {};

public:
    struct Slot {
        [[no_unique_address]] std::conditional_t<kStoresHash, uint64_t, NoHash> hash{};
        Key* entry = nullptr;
        [[no_unique_address]] Payload payload{};
    };

    // The slot with this hash whose entry satisfies match(const Key&), or null.
    template <class Match>
    Slot* Find(uint64_t hash, Match&& match) {
        if (count_ == 0) {
            return nullptr;
        }
        for (size_t i = hash & mask_; slots_[i].entry != nullptr; i = (i + 1) & mask_) {
            if (HashOf(slots_[i]) == hash && match(*slots_[i].entry)) {
                return &slots_[i];
            }
        }
        return nullptr;
    }
    // The slot of exactly this entry, or null; never follows the pointers it compares.
    Slot* FindEntry(uint64_t hash, const Key* entry) {
        if (count_ == 0 || entry == nullptr) {
            return nullptr;
        }
        for (size_t i = hash & mask_; slots_[i].entry != nullptr; i = (i + 1) & mask_) {
            if (slots_[i].entry == entry) {
                return &slots_[i];
            }
        }
        return nullptr;
    }

    template <class Match>
    const Slot* Find(uint64_t hash, Match&& match) const {
        return const_cast<EntryIndex*>(this)->Find(hash, std::forward<Match>(match));
    }
    const Slot* FindEntry(uint64_t hash, const Key* entry) const {
        return const_cast<EntryIndex*>(this)->FindEntry(hash, entry);
    }

    // Starts loading the first slot a lookup of this hash reads.
    void Prefetch(uint64_t hash) const {
        if (!slots_.empty()) {
            __builtin_prefetch(&slots_[hash & mask_]);
        }
    }
    // The entry in the first slot a lookup of this hash reads, possibly another
    // key's or null; only good as a hint of what to load next.
    const Key* FirstCandidate(uint64_t hash) const {
        return slots_.empty() ? nullptr : slots_[hash & mask_].entry;
    }

    // Adds an entry that is not in the table yet and returns its slot.
    Slot& Insert(uint64_t hash, Key* entry) {
        Reserve(count_ + 1);
        size_t i = hash & mask_;
        while (slots_[i].entry != nullptr) {
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{};
        if constexpr (kStoresHash) {
            slots_[i].hash = hash;
        }
        slots_[i].entry = entry;
        ++count_;
        return slots_[i];
    }

    // Removes a slot returned by Find or FindEntry.
    void Erase(Slot& slot) {
        // Backward-shift deletion: later members of the probe run move into the hole, so
        // that no lookup stops early at it.
        size_t hole = static_cast<size_t>(&slot - slots_.data());
        for (size_t j = (hole + 1) & mask_; slots_[j].entry != nullptr; j = (j + 1) & mask_) {
            const size_t home = HashOf(slots_[j]) & mask_;
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!stays) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    // Makes room for `count` entries without growing again.
    void Reserve(size_t count) {
        if (Fits(count, slots_.size())) {
            return;
        }
        size_t size = slots_.empty() ? 64 : slots_.size();
        while (!Fits(count, size)) {
            size *= 2;
        }
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        mask_ = size - 1;
        for (const Slot& s : old) {
            if (s.entry != nullptr) {
                size_t i = HashOf(s) & mask_;
                while (slots_[i].entry != nullptr) {
                    i = (i + 1) & mask_;
                }
                slots_[i] = s;
            }
        }
    }

    size_t Size() const { return count_; }

private:
    // At most four fifths of the slots hold an entry.
    static bool Fits(size_t count, size_t size) { return count * 5 <= size * 4; }

    static uint64_t HashOf(const Slot& s) {
        if constexpr (kStoresHash) {
            return s.hash;
        } else {
            return HashOfEntry{}(s.entry);
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
};
