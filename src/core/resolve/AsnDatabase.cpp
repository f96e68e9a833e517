/*
 * Builds, checks and answers lookups on a flat image that maps address ranges to AS numbers and
 * organisation names. Load maps the table file beside the source when Attach accepts it for the
 * source's size and hash. Otherwise Build decodes the LEB128 data file into an image held in
 * memory, and Attach checks that image. The data file holds the organisations first, then the IPv4
 * and IPv6 range keys with their organisation indexes. Attach checks section placement, value
 * ranges, name bounds and escaping before it sets any member, so a failed attach leaves the
 * database empty. Find turns an address into a CountryTable key, reads that entry's value and,
 * when it is nonzero, reads the organisation record.
 */
#include "core/resolve/AsnDatabase.h"

#include <algorithm>
#include <cstring>

#include "core/resolve/CountryDatabase.h"
#include "core/resolve/HostNameText.h"

namespace {

// The eight bytes an image must start with; Attach rejects any other start.
constexpr char kTableMagic[8] = {'R', 'V', 'A', 'S', 'N', 'T', 'B', '1'};
// The eight bytes a data file must start with; Reader begins after them.
constexpr char kDataMagic[8] = {'R', 'V', 'A', 'S', 'N', 'D', '1', '\0'};
// Sections of an image, in order: IPv4 keys, IPv6 keys, IPv4 values, IPv6 values,
// organisations, names.
constexpr size_t kSections = 6;
// Per organisation, three 32-bit fields: AS number, name offset into the names section, and name
// length.
constexpr size_t kRecordBytes = 12;
// No AS name is this long; a longer one in a damaged file is cut.
constexpr size_t kMaxNameBytes = 1024;
// A damaged file cannot make the builder hold more than this many entries or names.
constexpr uint64_t kMaxCount = uint64_t{1} << 24;

// memcpy into the low end of a zeroed value, which yields the little-endian number on a
// little-endian host.
uint64_t Le(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

// Appends the low `bytes` bytes of v in memory order, the counterpart of Le; any higher bytes are
// dropped.
void Append(std::vector<uint8_t>& out, uint64_t v, size_t bytes) {
    const size_t at = out.size();
    out.resize(at + bytes);
    std::memcpy(out.data() + at, &v, bytes);
}

// Rounds up to a multiple of 64: 0 stays 0, 1 through 64 give 64, and 65 gives 128.
size_t Align(size_t n) {
    return (n + 63) & ~size_t{63};
}

// True when a name is already display-safe: escaping it again would only double its
// backslashes (the escapes it holds), nothing else.
bool IsInert(std::string_view name) {
    std::string doubled;
    doubled.reserve(name.size() + 8);
    for (char c : name) {
        doubled += c;
        if (c == '\\') {
            doubled += c;
        }
    }
    // Equal only when SafeHostName changed nothing but the backslashes, so a name needing any
    // other escape fails Attach.
    return SafeHostName(name) == doubled;
}

// Unsigned LEB128 values of a data file, never read past its end.
class Reader {
public:
    // Starts past the 8-byte magic, which Build checks before it creates the reader.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Unsigned LEB128: 7 bits per byte, low bits first, high bit set on every byte but the last.
    // Bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300. Returns false at the end of the data or after
    // ten bytes without an end.
    bool Next(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= size_) {
                return false;
            }
            const uint8_t b = data_[at_++];
            value |= uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    bool Bytes(size_t n, std::string_view& out) {
        // Written as n > size_ - at_ so that a huge n cannot overflow at_ + n.
        if (n > size_ - at_) {
            return false;
        }
        out = std::string_view(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return true;
    }
    // Build requires the data to end exactly after the IPv6 entries.
    bool AtEnd() const { return at_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 8;
};

// One family's entries: keys into a CountryTable image, organisation indexes + 1 beside.
bool ReadEntries(Reader& in, int family, uint64_t organisations,
                 std::vector<CountryTable::Entry>& keys, std::vector<uint32_t>& values) {
    uint64_t count = 0;
    if (!in.Next(count) || count == 0 || count > kMaxCount) {
        return false;
    }
    // count is at most 2^24 here, so these reservations stay bounded whatever the file claims.
    keys.reserve(count);
    values.reserve(count);
    uint64_t hi = 0;
    uint64_t lo = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t step = 0;
        uint64_t value = 0;
        // An IPv4 entry is (step, value); an IPv6 entry is (step of the high half, whole low half,
        // value). A value of 0 means no organisation, and a value above organisations would point
        // past the records.
        if (!in.Next(step) || (family == 6 && !in.Next(lo)) || !in.Next(value) ||
            value > organisations) {
            return false;
        }
        CountryTable::Entry e;
        // IPv4 keys live in lo with hi at 0, each a delta from the last: steps 0, 256, 256 give
        // keys 0, 256 and 512. IPv6 steps add to hi only, while lo comes whole.
        if (family == 4) {
            lo += step;
            if (lo > 0xFFFFFFFFu) {
                return false;
            }
        } else {
            hi += step;
        }
        // Keys strictly ascending from address 0.
        if (i == 0 ? (hi != 0 || lo != 0)
                   : (hi < keys.back().hi || (hi == keys.back().hi && lo <= keys.back().lo))) {
            return false;
        }
        e.hi = hi;
        e.lo = lo;
        keys.push_back(e);
        // The cast keeps every value, since value <= organisations <= 2^24.
        values.push_back(static_cast<uint32_t>(value));
    }
    return true;
}

}  // namespace

// A function-local static, built on first use and shared by every caller.
AsnDatabase& AsnDatabase::Instance() {
    static AsnDatabase instance;
    return instance;
}

bool AsnDatabase::Build(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
    // Emptied first, so a false return never leaves a partial image behind.
    image.clear();
    if (data == nullptr || size < sizeof kDataMagic || std::memcmp(data, kDataMagic, 8) != 0) {
        return false;
    }
    Reader in(data, size);
    uint64_t organisations = 0;
    // Zero organisations is rejected, because Find and IsLoaded treat a count of 0 as nothing
    // loaded.
    if (!in.Next(organisations) || organisations == 0 || organisations > kMaxCount) {
        return false;
    }
    std::vector<uint8_t> records;
    std::string names;
    uint64_t asn = 0;
    for (uint64_t i = 0; i < organisations; ++i) {
        uint64_t step = 0;
        uint64_t length = 0;
        std::string_view raw;
        // AS numbers arrive as deltas, and only the first may be 0. The length is capped at size
        // before the cast, so it cannot wrap where size_t is narrower than 64 bits. Bytes fails
        // when fewer bytes remain.
        if (!in.Next(step) || (i > 0 && step == 0) || !in.Next(length) ||
            !in.Bytes(static_cast<size_t>(std::min<uint64_t>(length, size)), raw) ||
            raw.size() != length) {
            return false;
        }
        asn += step;
        if (asn > 0xFFFFFFFFu) {
            return false;
        }
        // Names come from outside: what reaches a window or a terminal is inert.
        const std::string name = SafeHostName(raw.substr(0, kMaxNameBytes));
        // Each offset points into names as it stands before this append, and the length is that of
        // the escaped name, not the raw one.
        Append(records, asn, 4);
        Append(records, names.size(), 4);
        Append(records, name.size(), 4);
        names += name;
    }
    std::vector<CountryTable::Entry> keys4;
    std::vector<CountryTable::Entry> keys6;
    std::vector<uint32_t> values4;
    std::vector<uint32_t> values6;
    if (!ReadEntries(in, 4, organisations, keys4, values4) ||
        !ReadEntries(in, 6, organisations, keys6, values6) || !in.AtEnd()) {
        return false;
    }
    // Size and hash go into the header and both key tables, so Attach accepts this image only
    // alongside the same source file.
    const uint64_t hash = CountryTable::SourceHash(data, size);
    const std::vector<uint8_t> image4 = CountryTable::Image(4, keys4, size, hash);
    const std::vector<uint8_t> image6 = CountryTable::Image(6, keys6, size, hash);
    // Header of 128 zero bytes: magic at 0, source size at 8, hash at 16, then six 8-byte section
    // slots from 24 to 72.
    image.assign(kHeaderBytes, 0);
    std::memcpy(image.data(), kTableMagic, 8);
    std::memcpy(image.data() + 8, &size, 8);
    std::memcpy(image.data() + 16, &hash, 8);
    size_t section = 0;
    // Pads to the next 64-byte boundary, copies the section and records its offset and size in the
    // next header slot. The calls below must keep the section order that Attach reads.
    const auto add = [&](const void* bytes, size_t n) {
        image.resize(Align(image.size()), 0);
        const size_t at = image.size();
        image.resize(at + n);
        // An empty vector's data() may be null, which memcpy must not receive even for zero bytes.
        if (n != 0) {
            std::memcpy(image.data() + at, bytes, n);
        }
        const uint32_t fields[2] = {static_cast<uint32_t>(at), static_cast<uint32_t>(n)};
        std::memcpy(image.data() + 24 + 8 * section++, fields, 8);
    };
    add(image4.data(), image4.size());
    add(image6.data(), image6.size());
    add(values4.data(), values4.size() * 4);
    add(values6.data(), values6.size() * 4);
    add(records.data(), records.size());
    add(names.data(), names.size());
    // The tail is padded too, because Attach requires the image size to equal the aligned end.
    image.resize(Align(image.size()), 0);
    return true;
}

void AsnDatabase::Clear() {
    v4_ = CountryTable{};
    v6_ = CountryTable{};
    // With organisations_ back at 0, IsLoaded reports false and Find returns an empty answer.
    values4_ = values6_ = records_ = nullptr;
    names_ = nullptr;
    organisations_ = 0;
}

bool AsnDatabase::Attach(const uint8_t* image, size_t size, uint64_t sourceSize,
                         uint64_t sourceHash) {
    // Cleared first: every false return below leaves the database empty.
    Clear();
    if (image == nullptr || size < kHeaderBytes || std::memcmp(image, kTableMagic, 8) != 0 ||
        Le(image + 8, 8) != sourceSize || Le(image + 16, 8) != sourceHash) {
        return false;
    }
    // The sections must lie exactly where a builder puts them.
    size_t offset[kSections];
    size_t bytes[kSections];
    size_t end = kHeaderBytes;
    for (size_t i = 0; i < kSections; ++i) {
        offset[i] = static_cast<size_t>(Le(image + 24 + 8 * i, 4));
        bytes[i] = static_cast<size_t>(Le(image + 28 + 8 * i, 4));
        // Each section must start at the aligned end of the one before it. After the 128-byte
        // header, a first section of 100 bytes at 128 ends at 228, so the second must start at
        // 256.
        if (offset[i] != Align(end) || bytes[i] > size - offset[i]) {
            return false;
        }
        end = offset[i] + bytes[i];
    }
    // The image must end at the padded end of the names, and the records section must hold whole
    // 12-byte records.
    if (Align(end) != size || bytes[4] % kRecordBytes != 0) {
        return false;
    }
    CountryTable v4;
    CountryTable v6;
    // The key tables check themselves against the same source size and hash; each value section
    // must hold one 32-bit value per key entry.
    if (!v4.Attach(image + offset[0], bytes[0], 4, sourceSize, sourceHash) ||
        !v6.Attach(image + offset[1], bytes[1], 6, sourceSize, sourceHash) ||
        bytes[2] != v4.Entries() * 4 || bytes[3] != v6.Entries() * 4) {
        return false;
    }
    const size_t organisations = bytes[4] / kRecordBytes;
    // Sections 2 and 3 are the value arrays. An index + 1 may not exceed the record count, so
    // Find's value - 1 stays inside the records.
    for (size_t family = 2; family <= 3; ++family) {
        for (size_t i = 0; i < bytes[family]; i += 4) {
            if (Le(image + offset[family] + i, 4) > organisations) {
                return false;
            }
        }
    }
    // Every name whole, display-safe, and the numbers ascending for a lookup by number.
    const char* names = reinterpret_cast<const char*>(image + offset[5]);
    uint64_t previous = 0;
    for (size_t i = 0; i < organisations; ++i) {
        const uint8_t* r = image + offset[4] + i * kRecordBytes;
        const uint64_t asn = Le(r, 4);
        const uint64_t at = Le(r + 4, 4);
        const uint64_t length = Le(r + 8, 4);
        // Numbers must be strictly ascending and each name must lie within the names section. at >
        // bytes[5] is tested first so that bytes[5] - at cannot wrap.
        if ((i > 0 && asn <= previous) || at > bytes[5] || length > bytes[5] - at) {
            return false;
        }
        if (!IsInert(std::string_view(names + at, length))) {
            return false;
        }
        previous = asn;
    }
    // Members are set only after every check has passed.
    v4_ = v4;
    v6_ = v6;
    values4_ = image + offset[2];
    values6_ = image + offset[3];
    records_ = image + offset[4];
    names_ = names;
    organisations_ = organisations;
    return true;
}

bool AsnDatabase::Load(const std::string& path) {
    Clear();
    // Released after Clear has dropped the pointers into them, since a loaded image lives in one
    // of these two.
    tableFile_ = platform::MappedFile{};
    built_.clear();
    built_.shrink_to_fit();
    // The source is needed only during this call: Build copies from it, and Attach keeps pointers
    // into the table or into built_ only.
    const platform::MappedFile source = platform::MappedFile::Open(path, kMaxSourceBytes);
    if (!source.IsOpen()) {
        return false;
    }
    const uint64_t hash = CountryTable::SourceHash(source.Data(), source.Size());
    platform::MappedFile table =
        platform::MappedFile::Open(CountryDatabase::TablePath(path), kMaxTableBytes);
    // A table file is kept only when it was made from this very source; otherwise it is ignored
    // and the image is built again.
    if (table.IsOpen() && Attach(table.Data(), table.Size(), source.Size(), hash)) {
        tableFile_ = std::move(table);
        return true;
    }
    if (!Build(source.Data(), source.Size(), built_)) {
        built_.clear();
        return false;
    }
    // The members now point into built_, so it must stay untouched while the database is loaded.
    return Attach(built_.data(), built_.size(), source.Size(), hash);
}

AsnDatabase::Answer AsnDatabase::Find(const IpAddress& address) const {
    Answer answer;
    if (organisations_ == 0) {
        return answer;
    }
    const IpAddress a = address.Unmapped();
    const uint8_t* b = a.bytes.data();
    size_t entry = CountryTable::kNoEntry;
    const uint8_t* values = nullptr;
    if (a.IsV6()) {
        uint64_t hi = 0;
        uint64_t lo = 0;
        // The 16 bytes become two big-endian halves, bytes 0 to 7 in hi and bytes 8 to 15 in lo,
        // which is the order the keys ascend in.
        for (int i = 0; i < 8; ++i) {
            hi = (hi << 8) | b[i];
            lo = (lo << 8) | b[i + 8];
        }
        entry = v6_.EntryOf(hi, lo);
        values = values6_;
    } else {
        entry = v4_.EntryOf((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                            (uint32_t{b[2]} << 8) | b[3]);
        values = values4_;
    }
    if (entry == CountryTable::kNoEntry) {
        return answer;
    }
    const uint64_t value = Le(values + entry * 4, 4);
    // A stored value is the organisation index + 1, so 0 marks a range with no AS.
    if (value == 0) {
        return answer;
    }
    const uint8_t* r = records_ + (value - 1) * kRecordBytes;
    answer.asn = static_cast<uint32_t>(Le(r, 4));
    // org points into the image and stays valid only while this database stays loaded.
    answer.org = std::string_view(names_ + Le(r + 4, 4), Le(r + 8, 4));
    return answer;
}
