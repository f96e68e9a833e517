#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/IpAddress.h"

// Country code and name of an IPv4 or IPv6 address, from three files loaded once:
// "Countries.dat" (code, tab, name per line), "GeoBase.dat" (IPv4 ranges) and
// "GeoBase6.dat" (IPv6 prefixes). Read-only after loading.
//
// IPv4: the top w bits of an address pick one of 2^w buckets; each bucket holds a
// binary prefix tree of the ranges inside it (ranges wider than a bucket are copied
// into every bucket they cover). IPv6: a 16-way trie over the address's nibbles.
// An address gets the code of the longest stored range that contains it, or "";
// of two equal ranges the later one counts.
class CountryDatabase {
public:
    // Ranges wider than a bucket are copied into each bucket they cover; beyond this
    // many copies in one file the remaining wide ranges are left out, so that a
    // damaged file cannot keep the loader busy for minutes.
    static constexpr uint64_t kMaxBucketCopies = uint64_t{1} << 20;

    CountryDatabase();

    // The program's database, created on first use.
    static CountryDatabase& Instance();

    // Reads codes and names; throws CQuorException with language text 101 when the
    // file cannot be opened.
    void LoadCountryCodes(const std::string& path);
    // Reads the IPv4 ranges; a file that cannot be opened, or whose bucket width is
    // outside 0-16, leaves the IPv4 table empty.
    void LoadIpv4Ranges(const std::string& path);
    // Reads the IPv6 prefixes; false when the file cannot be opened.
    bool LoadIpv6Prefixes(const std::string& path);

    // The code of the address ("" when none); with wantCode false, the name of that
    // code instead ("" when the name table has none).
    std::string CountryCode(const IpAddress& address, bool wantCode = true) const;
    // The name of a code (exact, case-sensitive), or null.
    const std::string* CountryName(std::string_view code) const;
    // True when the IPv4 table was read or the IPv6 trie holds at least one prefix.
    bool IsLoaded() const { return ipv4Loaded_ || ipv6Insertions_ > 0; }
    // Codes and names in code order (byte-wise).
    const std::map<std::string, std::string, std::less<>>& Countries() const { return names_; }

    // Loading statistics.
    uint64_t Ipv4RangeCount() const { return ipv4Ranges_; }
    uint64_t Ipv4ExtraCopies() const { return ipv4ExtraCopies_; }
    uint64_t Ipv6Insertions() const { return ipv6Insertions_; }
    size_t MemoryBytes() const;

private:
    struct Node {
        uint32_t network = 0;  // host order, bits after the prefix clear
        uint32_t left = 0;     // node index, 0 for none
        uint32_t right = 0;
        uint8_t length = 0;
        uint8_t origin = 0;  // length of the range whose code the node carries
        char code[2] = {};   // up to two characters, zero-padded; empty for none
    };

    void InsertIpv4(const char code[2], uint32_t network, int length);
    uint32_t InsertIntoBucket(uint32_t bucket, uint32_t key, int length);
    uint32_t NewNode(uint32_t network, int length);
    void CompactIpv4();
    std::string LookupIpv4(uint32_t address) const;

    void InsertIpv6(const char code[2], std::array<uint8_t, 16> address, int length);
    void InsertNibblePath(const uint8_t* nibbles, int count, uint16_t code, int length);
    uint32_t NewBlock();
    std::string LookupIpv6(const IpAddress& address) const;

    std::map<std::string, std::string, std::less<>> names_;

    int bucketWidth_ = 0;
    std::vector<uint32_t> buckets_;  // root node index per bucket, 0 for an empty one
    std::vector<Node> nodes_;        // nodes_[0] is unused so that 0 means none
    bool ipv4Loaded_ = false;
    uint64_t ipv4Ranges_ = 0;
    uint64_t ipv4ExtraCopies_ = 0;
    uint64_t ipv4Insertions_ = 0;

    // The trie's nodes live in blocks of 16 sibling slots; slot s of block b is at
    // b * 16 + s. A slot holds the block of its children (1-based, 0 for none) and
    // its code (two characters, 0 for none) with the length of the prefix it came from.
    uint32_t rootBlock_ = 0;
    uint16_t rootCode_ = 0;
    std::vector<uint32_t> slotChildren_;
    std::vector<uint16_t> slotCode_;
    std::vector<uint8_t> slotLength_;
    uint64_t ipv6Insertions_ = 0;
};
