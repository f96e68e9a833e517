#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The country ranges of one address family as a flat table: entries sorted by their first
// address, each answering from its first address up to the next entry's, with a two-letter
// code or none. The first entry starts at address 0, so every address has exactly one
// entry. Above the entries sit sampled copies of their keys (every 16th key, then every
// 16th of those ...), so a lookup reads one short block per level instead of halving the
// whole table.
//
// The same bytes are the file the data tool writes beside GeoBase.dat / GeoBase6.dat
// (GeoBase.tbl / GeoBase6.tbl) and what the loader builds in memory from those files when
// no table is there, so a table is searched where it lies, without any work at load.
//
// Layout, little-endian: a 64-byte header (magic "RVGEOTB2", family 4 or 6, entry count,
// size and sample hash of the source file, number of levels, key size), then the keys of
// every level from the entries up, each section starting on a 64-byte boundary, then one
// 2-byte code per entry. IPv4 keys are 32-bit addresses in host order. An IPv6 key is the
// address's first and last eight bytes as two 64-bit values, and each level keeps them in
// two sections, all first halves then all second halves: a lookup compares the first
// halves only, so it reads half the bytes. An IPv6 entry's code has its top bit
// (kSecondHalfFlag; no letter has it) set when its key's second half is not zero.
class CountryTable {
public:
    static constexpr size_t kFanOut = 16;
    static constexpr size_t kHeaderBytes = 64;
    static constexpr size_t kMaxLevels = 16;
    // Set in an IPv6 entry's stored code when the second half of its key is not zero.
    static constexpr uint16_t kSecondHalfFlag = 0x8000;

    // An entry while building: its first address (for IPv4 in `lo`) and its code.
    struct Entry {
        uint64_t hi = 0;
        uint64_t lo = 0;
        uint16_t code = 0;  // first character in the low byte; 0 for none
    };

    // Sampled hash of a source file, which the table records to tell that it still
    // belongs to the file beside it.
    static uint64_t SourceHash(const uint8_t* data, size_t size);

    // The table image of a GeoBase.dat; false when its bucket width is outside 0-16.
    // The innermost range containing an address gives its code; of two equal ranges the
    // later one; ranges whose code is not two letters are left out.
    static bool FromIpv4Ranges(const uint8_t* data, size_t size, std::vector<uint8_t>& image);
    // The table image of a GeoBase6.dat, by the same rules.
    static void FromIpv6Prefixes(const uint8_t* data, size_t size, std::vector<uint8_t>& image);
    // Lays out the entries (sorted, first at address 0) as an image.
    static std::vector<uint8_t> Image(int family, const std::vector<Entry>& entries,
                                      uint64_t sourceSize, uint64_t sourceHash);

    // Looks at an image (not copied; it must outlive the table). False, leaving the table
    // empty, when the image is no whole table of this family made from a source of this
    // size and hash.
    bool Attach(const uint8_t* image, size_t size, int family, uint64_t sourceSize,
                uint64_t sourceHash);
    bool Attach(const std::vector<uint8_t>& image, int family);

    bool Empty() const { return entries_ == 0; }
    size_t Entries() const { return entries_; }
    // True when some address has a code.
    bool HasCodes() const;

    // The code of an address, 0 for none (also in an empty table).
    uint16_t Find(uint32_t address) const;
    uint16_t Find(uint64_t hi, uint64_t lo) const;
    // The index of the entry that answers an address, for tables that keep further
    // values per entry beside the image; kNoEntry in an empty table or another family.
    static constexpr size_t kNoEntry = ~size_t{0};
    size_t EntryOf(uint32_t address) const;
    size_t EntryOf(uint64_t hi, uint64_t lo) const;

    // Text of a code: two letters, or "" for anything else.
    static std::string CodeText(uint16_t code);
    static bool IsCodeValid(char a, char b);
    static uint16_t PackCode(char a, char b) {
        return static_cast<uint16_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8));
    }

private:
    const uint8_t* base_ = nullptr;
    size_t entries_ = 0;
    int family_ = 0;
    size_t levels_ = 0;
    size_t levelOffset_[kMaxLevels] = {};
    size_t halfOffset_[kMaxLevels] = {};  // IPv6: the keys' second halves
    size_t levelSize_[kMaxLevels] = {};
    size_t codesOffset_ = 0;
};
