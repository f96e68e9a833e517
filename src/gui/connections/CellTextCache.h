#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/EntryIndex.h"
#include "core/engine/IpAddress.h"

// The cell texts made during one pass over the rows (a refresh, a filter, a rule change),
// by what they were made from, so that rows of one address, port or name share one text.
// Open addressing in one array that keeps its room between passes: once it has grown,
// neither a lookup, a new text's slot nor emptying it allocates (a string key reuses the
// storage of the key that was in its slot). Emptying lets go of the texts; the room goes
// back after many passes that left it mostly unused.
template <class Key>
class CellTextCache {
public:
    // The text for `key` (hashed with `hash`), made by make() the first time. The
    // reference holds until the next Get or Clear.
    template <class Lookup, class Make>
    const QString& Get(const Lookup& key, uint64_t hash, Make&& make) {
        if ((used_.size() + 1) * 2 > slots_.size()) {
            Grow();
        }
        size_t i = hash & mask_;
        for (; slots_[i].used; i = (i + 1) & mask_) {
            if (slots_[i].hash == hash && slots_[i].key == key) {
                return slots_[i].text;
            }
        }
        Slot& slot = slots_[i];
        slot.used = true;
        slot.hash = hash;
        Assign(slot.key, key);
        slot.text = make();
        used_.push_back(static_cast<uint32_t>(i));
        return slot.text;
    }

    void Clear() {
        const size_t used = used_.size();
        for (uint32_t i : used_) {
            slots_[i].used = false;
            slots_[i].text = QString();
        }
        used_.clear();
        // A table grown by one long pass (a first fill, rows coming back) shrinks again
        // once passes have used little of it for a good while: growing it back in a
        // pass costs more than keeping it between a few.
        idle_ = used * 16 < slots_.size() ? idle_ + 1 : 0;
        if (slots_.size() > kMinSlots && idle_ >= kIdlePasses) {
            slots_ = {};
            mask_ = 0;
            idle_ = 0;
        }
    }

    size_t Size() const { return used_.size(); }

private:
    static constexpr size_t kMinSlots = 256;
    static constexpr int kIdlePasses = 64;

    struct Slot {
        uint64_t hash = 0;
        Key key{};
        QString text;
        bool used = false;
    };

    static void Assign(Key& to, const Key& from) { to = from; }
    static void Assign(std::string& to, std::string_view from) { to.assign(from); }

    void Grow() {
        const size_t size = std::max(kMinSlots, slots_.size() * 2);
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        mask_ = size - 1;
        for (uint32_t& at : used_) {
            Slot& from = old[at];
            size_t i = from.hash & mask_;
            while (slots_[i].used) {
                i = (i + 1) & mask_;
            }
            slots_[i] = std::move(from);
            at = static_cast<uint32_t>(i);
        }
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> used_;  // the slots in use, to empty the table without a sweep
    size_t mask_ = 0;
    int idle_ = 0;  // passes in a row that used under a sixteenth of the room
};

// Hashes for the keys of the caches: well mixed in the low bits, which pick the slot.
inline uint64_t CellHash(uint32_t v) {
    return MixBits(v);
}
inline uint64_t CellHash(const IpAddress& address) {
    return MixBits(address.Hash());
}
inline uint64_t CellHash(std::string_view text) {
    return MixBits(std::hash<std::string_view>{}(text));
}
