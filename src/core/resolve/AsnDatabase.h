#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/IpAddress.h"
#include "core/resolve/CountryTable.h"
#include "platform/MappedFile.h"

// The autonomous system (AS number and the organisation that runs it) of a remote
// address, from "AsnBase.dat" (written by tools/gen-asn-data; format there). The lookups
// run on one flat image, laid out as follows, little-endian, each section on a 64-byte
// boundary:
//   header (128 bytes): magic "RVASNTB1", size and sampled hash of the AsnBase.dat it was
//     made from, then offset and size of each section below (two 32-bit values each);
//   IPv4 keys, IPv6 keys: CountryTable images (codes unused);
//   IPv4 values, IPv6 values: per entry a 32-bit organisation index + 1, 0 for none;
//   organisations: per AS in ascending number its number, name offset and name length;
//   names: the organisations' names, display-safe UTF-8.
// The image is "AsnBase.tbl" beside the data file, mapped as it lies when it was made
// from that very file and passes every check; otherwise it is built from the data file.
// Read-only after loading: lookups may run on any thread.
class AsnDatabase {
public:
    static constexpr uint64_t kMaxSourceBytes = uint64_t{64} << 20;
    static constexpr uint64_t kMaxTableBytes = uint64_t{256} << 20;
    static constexpr size_t kHeaderBytes = 128;

    struct Answer {
        uint32_t asn = 0;      // 0: no AS known
        std::string_view org;  // held by the database; "" when none
    };

    AsnDatabase() = default;
    AsnDatabase(const AsnDatabase&) = delete;
    AsnDatabase& operator=(const AsnDatabase&) = delete;

    static AsnDatabase& Instance();

    // Loads AsnBase.dat (and the table beside it). False, leaving the database empty,
    // when the file cannot be read, is no regular file of a sane size or is damaged.
    bool Load(const std::string& path);
    // The image of a data file; false when the file is damaged (nothing is guessed).
    static bool Build(const uint8_t* data, size_t size, std::vector<uint8_t>& image);
    // Looks at an image (not copied); false, leaving the database empty, unless it is a
    // whole, consistent image made from a data file of this size and hash.
    bool Attach(const uint8_t* image, size_t size, uint64_t sourceSize, uint64_t sourceHash);

    // The AS of an address; an IPv4-mapped IPv6 address is looked up as its IPv4 address.
    Answer Find(const IpAddress& address) const;
    bool IsLoaded() const { return organisations_ != 0; }
    bool FromTableFile() const { return tableFile_.IsOpen(); }
    size_t Organisations() const { return organisations_; }

private:
    void Clear();

    CountryTable v4_;
    CountryTable v6_;
    const uint8_t* values4_ = nullptr;
    const uint8_t* values6_ = nullptr;
    const uint8_t* records_ = nullptr;
    const char* names_ = nullptr;
    size_t organisations_ = 0;
    platform::MappedFile tableFile_;
    std::vector<uint8_t> built_;
};
