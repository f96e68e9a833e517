#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::linux_impl {

// Open-addressing hash map from a socket inode to the descriptor that holds it. Slots sit
// in one array, so the lookup of every row of a large snapshot stays cheap; inode 0 marks
// a free slot (the kernel never gives a live socket inode 0).
class InodeIndex {
public:
    struct Slot {
        uint64_t inode = 0;
        uint32_t pid = 0;
        int32_t fd = -1;
        uint32_t seen = 0;    // refresh that last found the inode in a table or a scan
        uint32_t listed = 0;  // refresh that last found the inode in a table
    };

    Slot* Find(uint64_t inode);
    // The slot of inode, made (with inserted set) when it was not there. inode must not be 0.
    Slot& Insert(uint64_t inode, bool& inserted);
    void Erase(uint64_t inode);
    // Room for count entries without growing on the way.
    void Reserve(size_t count);
    size_t Size() const { return count_; }

private:
    size_t Home(uint64_t inode) const {
        uint64_t h = inode * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h ^ (h >> 32)) & mask_;
    }
    void Grow();
    void Rehash(size_t size);

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
};

}  // namespace platform::linux_impl
