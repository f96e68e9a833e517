#include "core/resolve/CountryTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "tables are read in place");

namespace {

constexpr char kMagic[8] = {'R', 'V', 'G', 'E', 'O', 'T', 'B', '2'};
// A damaged or hostile source cannot make the loader hold more prefixes than this
// (the shipped files have about half a million each).
constexpr size_t kMaxPrefixes = size_t{1} << 21;

uint64_t Load(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void Store(std::vector<uint8_t>& out, size_t at, uint64_t v, size_t bytes) {
    std::memcpy(out.data() + at, &v, bytes);
}

size_t Align(size_t n) {
    return (n + 63) & ~size_t{63};
}

// Level sizes from the entries up; the top level has at most kFanOut keys.
size_t LevelSizes(size_t entries, size_t (&sizes)[CountryTable::kMaxLevels]) {
    size_t levels = 0;
    size_t n = entries;
    for (;;) {
        if (levels == CountryTable::kMaxLevels) {
            return 0;
        }
        sizes[levels++] = n;
        if (n <= CountryTable::kFanOut) {
            return levels;
        }
        n = (n + CountryTable::kFanOut - 1) / CountryTable::kFanOut;
    }
}

// Section offsets of a table; returns the image size. An IPv6 level is two sections, the
// keys' first halves then their second halves (`halves` at the same index).
size_t Layout(size_t entries, int family, size_t levels, const size_t* sizes, size_t* offsets,
              size_t* halves, size_t& codes) {
    size_t at = CountryTable::kHeaderBytes;
    for (size_t l = 0; l < levels; ++l) {
        offsets[l] = at;
        if (family == 6) {
            at = Align(at + sizes[l] * 8);
            halves[l] = at;
            at = Align(at + sizes[l] * 8);
        } else {
            halves[l] = at;
            at = Align(at + sizes[l] * 4);
        }
    }
    codes = at;
    return at + entries * 2;
}

struct Key {
    uint64_t hi = 0;
    uint64_t lo = 0;
    friend auto operator<=>(const Key&, const Key&) = default;
};

Key Next(Key k) {
    return ++k.lo == 0 ? Key{k.hi + 1, 0} : k;
}

struct Prefix {
    Key start;
    Key end;
    uint32_t order = 0;
    uint8_t length = 0;
    uint16_t code = 0;
};

// Prefixes are nested or disjoint, so a walk in order of (start, length, file order) with
// a stack of the prefixes that contain the current point gives the innermost one
// everywhere; an equal prefix later in the file replaces the code.
std::vector<CountryTable::Entry> Flatten(std::vector<Prefix>& prefixes, Key last) {
    std::sort(prefixes.begin(), prefixes.end(), [](const Prefix& a, const Prefix& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        return a.length != b.length ? a.length < b.length : a.order < b.order;
    });
    std::vector<CountryTable::Entry> out{CountryTable::Entry{}};
    const auto emit = [&out](Key at, uint16_t code) {
        CountryTable::Entry& back = out.back();
        if (back.hi == at.hi && back.lo == at.lo) {
            back.code = code;
            if (out.size() > 1 && out[out.size() - 2].code == code) {
                out.pop_back();
            }
        } else if (back.code != code) {
            out.push_back({at.hi, at.lo, code});
        }
    };
    std::vector<Prefix> open;
    const auto close = [&](const Key* before) {
        while (!open.empty() && (before == nullptr || open.back().end < *before)) {
            const Key end = open.back().end;
            open.pop_back();
            if (end != last) {
                emit(Next(end), open.empty() ? 0 : open.back().code);
            }
        }
    };
    for (const Prefix& p : prefixes) {
        close(&p.start);
        if (!open.empty() && open.back().start == p.start && open.back().length == p.length) {
            open.back().code = p.code;
        } else {
            open.push_back(p);
        }
        emit(p.start, p.code);
    }
    close(nullptr);
    return out;
}

}  // namespace

bool CountryTable::IsCodeValid(char a, char b) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return letter(a) && letter(b);
}

std::string CountryTable::CodeText(uint16_t code) {
    const char a = static_cast<char>(code & 0xFF);
    const char b = static_cast<char>(code >> 8);
    return IsCodeValid(a, b) ? std::string{a, b} : std::string();
}

uint64_t CountryTable::SourceHash(const uint8_t* data, size_t size) {
    // FNV-1a over the size and up to 16 blocks of 4 KiB spread over the file.
    constexpr size_t kBlock = 4096;
    constexpr size_t kBlocks = 16;
    uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ p[i]) * 0x100000001b3ULL;
        }
    };
    uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) {
        sizeBytes[i] = static_cast<uint8_t>(uint64_t{size} >> (8 * i));
    }
    mix(sizeBytes, 8);
    if (size <= kBlock * kBlocks) {
        mix(data, size);
        return h;
    }
    for (size_t i = 0; i < kBlocks; ++i) {
        mix(data + (size - kBlock) * i / (kBlocks - 1), kBlock);
    }
    return h;
}

bool CountryTable::FromIpv4Ranges(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
    image.clear();
    // Byte 1 is the bucket width of the original format; the table does not need it, but
    // a file with an impossible width is not trusted.
    const int width = size >= 2 ? static_cast<int8_t>(data[1]) : 16;
    if (width < 0 || width > 16) {
        return false;
    }
    std::vector<Prefix> prefixes;
    prefixes.reserve(std::min(kMaxPrefixes, size / 5));
    for (size_t at = 2; at + 6 <= size;) {
        const char a = static_cast<char>(data[at]);
        const char b = static_cast<char>(data[at + 1]);
        const int32_t count = static_cast<int32_t>(Load(data + at + 2, 4));
        at += 6;
        const bool valid = IsCodeValid(a, b);
        for (int32_t k = 0; k < count && at + 5 <= size; ++k, at += 5) {
            const uint32_t network = static_cast<uint32_t>(Load(data + at, 4));
            const int length = static_cast<int8_t>(data[at + 4]);
            if (!valid || length < 0 || length > 32 || prefixes.size() == kMaxPrefixes) {
                continue;
            }
            const uint32_t host = length == 0 ? ~0u : (length == 32 ? 0u : ~0u >> length);
            Prefix p;
            p.start.lo = network & ~host;
            p.end.lo = p.start.lo | host;
            p.length = static_cast<uint8_t>(length);
            p.order = static_cast<uint32_t>(prefixes.size());
            p.code = PackCode(a, b);
            prefixes.push_back(p);
        }
        if (count > 0 && at + 5 > size) {
            break;
        }
    }
    image = Image(4, Flatten(prefixes, Key{0, 0xFFFFFFFFu}), size, SourceHash(data, size));
    return true;
}

void CountryTable::FromIpv6Prefixes(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
    std::vector<Prefix> prefixes;
    prefixes.reserve(std::min(kMaxPrefixes, size / 8));
    bool whole = true;
    for (size_t at = 1; whole && at + 6 <= size;) {
        const char a = static_cast<char>(data[at]);
        const char b = static_cast<char>(data[at + 1]);
        const int32_t count = static_cast<int32_t>(Load(data + at + 2, 4));
        at += 6;
        const bool valid = IsCodeValid(a, b);
        for (int32_t k = 0; k < count; ++k) {
            if (at >= size) {
                whole = false;
                break;
            }
            const int length = data[at];
            const size_t bytes = (static_cast<size_t>(length) + 7) / 8;
            if (at + 1 + bytes > size) {
                whole = false;
                break;
            }
            const uint8_t* net = data + at + 1;
            at += 1 + bytes;
            // An impossible length is stepped over with its bytes.
            if (!valid || length > 128 || prefixes.size() == kMaxPrefixes) {
                continue;
            }
            uint8_t full[16] = {};
            std::memcpy(full, net, bytes);
            Key start;
            for (int i = 0; i < 8; ++i) {
                start.hi = (start.hi << 8) | full[i];
                start.lo = (start.lo << 8) | full[i + 8];
            }
            const auto hostMask = [](int bits) {  // low `bits` bits of a 64-bit half
                return bits <= 0 ? 0 : (bits >= 64 ? ~0ull : (~0ull >> (64 - bits)));
            };
            const uint64_t hiHost = hostMask(64 - length);
            const uint64_t loHost = hostMask(128 - length);
            Prefix p;
            p.start = {start.hi & ~hiHost, start.lo & ~loHost};
            p.end = {p.start.hi | hiHost, p.start.lo | loHost};
            p.length = static_cast<uint8_t>(length);
            p.order = static_cast<uint32_t>(prefixes.size());
            p.code = PackCode(a, b);
            prefixes.push_back(p);
        }
    }
    image = Image(6, Flatten(prefixes, Key{~0ull, ~0ull}), size, SourceHash(data, size));
}

std::vector<uint8_t> CountryTable::Image(int family, const std::vector<Entry>& entries,
                                         uint64_t sourceSize, uint64_t sourceHash) {
    const size_t keyBytes = family == 6 ? 16 : 4;
    size_t sizes[kMaxLevels];
    size_t offsets[kMaxLevels];
    size_t halves[kMaxLevels];
    size_t codes = 0;
    const size_t levels = LevelSizes(entries.size(), sizes);
    std::vector<uint8_t> out(Layout(entries.size(), family, levels, sizes, offsets, halves, codes),
                             0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    Store(out, 8, static_cast<uint64_t>(family), 4);
    Store(out, 12, entries.size(), 4);
    Store(out, 16, sourceSize, 8);
    Store(out, 24, sourceHash, 8);
    Store(out, 32, levels, 4);
    Store(out, 36, keyBytes, 4);
    size_t stride = 1;
    for (size_t l = 0; l < levels; ++l, stride *= kFanOut) {
        for (size_t i = 0; i < sizes[l]; ++i) {
            const Entry& e = entries[i * stride];
            if (family == 6) {
                Store(out, offsets[l] + i * 8, e.hi, 8);
                Store(out, halves[l] + i * 8, e.lo, 8);
            } else {
                Store(out, offsets[l] + i * 4, e.lo, 4);
            }
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool secondHalf = family == 6 && entries[i].lo != 0;
        Store(out, codes + 2 * i, entries[i].code | (secondHalf ? kSecondHalfFlag : 0), 2);
    }
    return out;
}

bool CountryTable::Attach(const uint8_t* image, size_t size, int family, uint64_t sourceSize,
                          uint64_t sourceHash) {
    *this = CountryTable{};
    const size_t keyBytes = family == 6 ? 16 : 4;
    if (image == nullptr || size < kHeaderBytes || std::memcmp(image, kMagic, 8) != 0 ||
        Load(image + 8, 4) != static_cast<uint64_t>(family) || Load(image + 36, 4) != keyBytes ||
        Load(image + 16, 8) != sourceSize || Load(image + 24, 8) != sourceHash) {
        return false;
    }
    const size_t entries = static_cast<size_t>(Load(image + 12, 4));
    size_t sizes[kMaxLevels];
    size_t offsets[kMaxLevels];
    size_t halves[kMaxLevels];
    size_t codes = 0;
    const size_t levels = entries == 0 ? 0 : LevelSizes(entries, sizes);
    if (levels == 0 || Load(image + 32, 4) != levels ||
        Layout(entries, family, levels, sizes, offsets, halves, codes) != size) {
        return false;
    }
    // The first entry must start at address 0, or some addresses would have none.
    if (Load(image + offsets[0], family == 6 ? 8 : 4) != 0 ||
        (family == 6 && Load(image + halves[0], 8) != 0)) {
        return false;
    }
    base_ = image;
    entries_ = entries;
    family_ = family;
    levels_ = levels;
    std::copy(sizes, sizes + levels, levelSize_);
    std::copy(offsets, offsets + levels, levelOffset_);
    std::copy(halves, halves + levels, halfOffset_);
    codesOffset_ = codes;
    return true;
}

bool CountryTable::Attach(const std::vector<uint8_t>& image, int family) {
    return image.size() >= kHeaderBytes &&
           Attach(image.data(), image.size(), family, Load(image.data() + 16, 8),
                  Load(image.data() + 24, 8));
}

bool CountryTable::HasCodes() const {
    return entries_ > 1 ||
           (entries_ == 1 && (Load(base_ + codesOffset_, 2) & ~kSecondHalfFlag) != 0);
}

// The last entry whose key is at most the address: one block of at most kFanOut keys per
// level, from the top. A damaged table gives wrong answers, never a position outside it.
uint16_t CountryTable::Find(uint32_t address) const {
    const size_t p = EntryOf(address);
    return p == kNoEntry ? 0 : static_cast<uint16_t>(Load(base_ + codesOffset_ + 2 * p, 2));
}

size_t CountryTable::EntryOf(uint32_t address) const {
    if (family_ != 4) {
        return kNoEntry;
    }
    size_t p = 0;
    for (size_t l = levels_; l-- > 0;) {
        const uint8_t* keys = base_ + levelOffset_[l];
        const size_t start = p * kFanOut;
        const size_t end = std::min(start + kFanOut, levelSize_[l]);
        size_t count = 0;
        if (end - start == kFanOut) {
            // A whole block: a fixed count of independent compares, without an exit
            // whose branch would depend on the data.
            const uint8_t* block = keys + start * 4;
            for (size_t i = 0; i < kFanOut; ++i) {
                count += static_cast<uint32_t>(Load(block + i * 4, 4)) <= address ? 1 : 0;
            }
        } else {
            for (size_t i = start; i < end; ++i) {
                count += static_cast<uint32_t>(Load(keys + i * 4, 4)) <= address ? 1 : 0;
            }
        }
        p = start + (count > 0 ? count - 1 : 0);
    }
    return p;
}

uint16_t CountryTable::Find(uint64_t hi, uint64_t lo) const {
    const size_t p = EntryOf(hi, lo);
    return p == kNoEntry
               ? 0
               : static_cast<uint16_t>(Load(base_ + codesOffset_ + 2 * p, 2) & ~kSecondHalfFlag);
}

size_t CountryTable::EntryOf(uint64_t hi, uint64_t lo) const {
    if (family_ != 6) {
        return kNoEntry;
    }
    // Per block, the first halves alone place the address: count those at most its first
    // half, then step back over the keys sharing its first half whose second half is
    // greater. Keys are sorted, so those sit together at the end of the count. They are
    // few, and only then is the second-halves section read; among the entries, only for
    // a key whose code says that its second half is not zero.
    const uint8_t* codes = base_ + codesOffset_;
    size_t p = 0;
    for (size_t l = levels_; l-- > 0;) {
        const uint8_t* his = base_ + levelOffset_[l];
        const uint8_t* los = base_ + halfOffset_[l];
        const size_t start = p * kFanOut;
        const size_t end = std::min(start + kFanOut, levelSize_[l]);
        size_t count = 0;
        if (end - start == kFanOut) {
            const uint8_t* block = his + start * 8;
            for (size_t i = 0; i < kFanOut; ++i) {
                count += Load(block + i * 8, 8) <= hi ? 1 : 0;
            }
        } else {
            for (size_t i = start; i < end; ++i) {
                count += Load(his + i * 8, 8) <= hi ? 1 : 0;
            }
        }
        p = start + (count > 0 ? count - 1 : 0);
        if (Load(his + p * 8, 8) != hi ||
            (l == 0 && (Load(codes + 2 * p, 2) & kSecondHalfFlag) == 0)) {
            continue;
        }
        while (p > start && Load(his + p * 8, 8) == hi && Load(los + p * 8, 8) > lo) {
            --p;
        }
    }
    return p;
}
