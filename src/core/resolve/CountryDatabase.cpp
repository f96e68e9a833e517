/*
 * Loads country names and the two range tables once, then answers address lookups from them.
 * LoadCountryCodes fills names_ from tab-separated text, and a later line for the same code
 * replaces the earlier name. LoadFamily points one CountryTable either at a mapped table file that
 * matches the range file or at a buffer built from that file, and keeps that mapping or buffer in
 * the member the table reads from. CountryCode turns an address into a packed code through one
 * table, then into text, and maps it through names_ when a name is wanted. Lookups before loading
 * give "".
 */
#include "core/resolve/CountryDatabase.h"

#include "core/app/CQuorException.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/HostNameText.h"

CountryDatabase& CountryDatabase::Instance() {
    // A function-local static: built on the first call, and the language makes that first
    // initialization safe across threads.
    static CountryDatabase instance;
    return instance;
}

// ---------------------------------------------------------------- Countries.dat

void CountryDatabase::LoadCountryCodes(const std::string& path) {
    const platform::MappedFile file = platform::MappedFile::Open(path, kMaxCountryFileBytes);
    if (!file.IsOpen()) {
        throw CQuorException(Text(IDS_ERR_COUNTRY_FILE), false);
    }
    // The view points into the mapping, so it is only used while file is in scope; keys and names
    // are stored as their own strings.
    const std::string_view text(reinterpret_cast<const char*>(file.Data()), file.Size());
    // Lines are taken 1023 characters at a time; a longer line yields several pieces,
    // each handled as a line of its own.
    constexpr size_t kPiece = 1023;
    for (size_t at = 0; at < text.size();) {
        const size_t lineEnd = text.find('\n', at);
        const size_t stop = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        const std::string_view piece = text.substr(at, std::min(kPiece, stop - at));
        at += piece.size();
        const size_t tab = piece.find('\t');
        // With no tab, substr(0, npos) takes the whole piece, so a last line "US" without a tab or
        // newline is kept with an empty name.
        const std::string_view code = piece.substr(0, tab);
        // Codes are two letters; anything else (a line without a tab, a damaged line)
        // could never match an address and is left out.
        if (code.size() != 2 || !CountryTable::IsCodeValid(code[0], code[1])) {
            continue;
        }
        std::string_view name;
        if (tab != std::string_view::npos) {
            const size_t start = piece.find_first_not_of('\t', tab);
            if (start != std::string_view::npos) {
                // The name ends at the next tab, CR or LF, so "DE\t\tGermany\r\n" gives "Germany".
                const size_t end = piece.find_first_of("\t\r\n", start);
                name = piece.substr(start, end == std::string_view::npos ? end : end - start);
            }
        }
        // Names reach windows, terminals and logs: escapes and direction marks go.
        names_[std::string(code)] = SafeHostName(name);
    }
}

// The transparent std::less<> lets a string_view search without building a string; the pointer
// lasts until names_ changes.
const std::string* CountryDatabase::CountryName(std::string_view code) const {
    const auto it = names_.find(code);
    return it == names_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- ranges

std::string CountryDatabase::TablePath(const std::string& rangePath) {
    // "GeoBase.dat" gives "GeoBase.tbl", "geo" gives "geo.tbl"; the match is case-sensitive, so
    // "x.DAT" gives "x.DAT.tbl".
    constexpr std::string_view kDat = ".dat";
    if (rangePath.size() >= kDat.size() &&
        std::string_view(rangePath).substr(rangePath.size() - kDat.size()) == kDat) {
        return rangePath.substr(0, rangePath.size() - kDat.size()) + ".tbl";
    }
    return rangePath + ".tbl";
}

bool CountryDatabase::LoadFamily(const std::string& path, int family, CountryTable& table,
                                 platform::MappedFile& tableFile, std::vector<uint8_t>& built) {
    // The table is reset before the mapping or buffer it may point into is released, and a failed
    // load leaves the family empty.
    table = CountryTable{};
    tableFile = platform::MappedFile{};
    built.clear();
    built.shrink_to_fit();
    const platform::MappedFile source = platform::MappedFile::Open(path, kMaxRangeFileBytes);
    if (!source.IsOpen()) {
        return false;
    }
    const uint64_t hash = CountryTable::SourceHash(source.Data(), source.Size());
    platform::MappedFile mapped = platform::MappedFile::Open(TablePath(path), kMaxTableFileBytes);
    // Attach compares the recorded family, source size and hash, so a stale table file falls
    // through to a rebuild.
    if (mapped.IsOpen() &&
        table.Attach(mapped.Data(), mapped.Size(), family, source.Size(), hash)) {
        tableFile = std::move(mapped);
        return true;
    }
    // Only the IPv4 builder can refuse its source.
    if (family == 4) {
        if (!CountryTable::FromIpv4Ranges(source.Data(), source.Size(), built)) {
            return false;
        }
    } else {
        CountryTable::FromIpv6Prefixes(source.Data(), source.Size(), built);
    }
    // This Attach reads size and hash back from the built image itself.
    return table.Attach(built, family);
}

void CountryDatabase::LoadIpv4Ranges(const std::string& path) {
    ipv4Loaded_ = LoadFamily(path, 4, ipv4_, ipv4File_, ipv4Built_);
}

bool CountryDatabase::LoadIpv6Prefixes(const std::string& path) {
    return LoadFamily(path, 6, ipv6_, ipv6File_, ipv6Built_);
}

// ---------------------------------------------------------------- queries

std::string CountryDatabase::CountryCode(const IpAddress& address, bool wantCode) const {
    const uint8_t* b = address.bytes.data();
    // Big-endian assembly: bytes 192,0,2,1 give 0xC0000201, the host-order integer the IPv4 keys
    // hold.
    const auto v4 = [](const uint8_t* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    };
    uint16_t code = 0;
    if (address.IsV4Mapped()) {
        code = ipv4_.Find(v4(b + 12));  // a dual-stack socket's IPv4 peer
    } else if (address.IsV6()) {
        uint64_t hi = 0;
        uint64_t lo = 0;
        for (int i = 0; i < 8; ++i) {
            hi = (hi << 8) | b[i];
            lo = (lo << 8) | b[i + 8];
        }
        code = ipv6_.Find(hi, lo);
        // 6to4 (2002::/16) carries the IPv4 address of its site in bytes 2 to 5.
        if (CountryTable::CodeText(code).empty() && b[0] == 0x20 && b[1] == 0x02) {
            code = ipv4_.Find(v4(b + 2));
        }
    } else {
        code = ipv4_.Find(v4(b));
    }
    std::string text = CountryTable::CodeText(code);
    if (wantCode) {
        return text;
    }
    // The name lookup is exact, so a code whose case differs from the names file gives "".
    const std::string* name = CountryName(text);
    return name ? *name : std::string();
}

size_t CountryDatabase::MemoryBytes() const {
    size_t total = ipv4Built_.capacity() + ipv6Built_.capacity();
    for (const auto& [code, name] : names_) {
        // A flat 64 bytes per entry is added as an estimate of map node overhead.
        total += code.capacity() + name.capacity() + 64;
    }
    return total;
}
