#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/IpAddress.h"
#include "core/resolve/CountryTable.h"
#include "platform/MappedFile.h"

// Country code and name of an IPv4 or IPv6 address, from three files loaded once:
// "Countries.dat" (code, tab, name per line), "GeoBase.dat" (IPv4 ranges) and
// "GeoBase6.dat" (IPv6 prefixes). Read-only after loading.
//
// An address gets the code of the innermost stored range that contains it, or ""; of two
// equal ranges the later one counts. Each family's ranges are answered from a flat
// CountryTable: the one the data tool wrote beside the range file (GeoBase.tbl,
// GeoBase6.tbl), mapped as it lies, when it was made from that very file; otherwise one
// built from the range file at load.
//
// Data files come from outside: only regular files of a sane size are read, without
// blocking on a FIFO or a device; codes that are not two letters are left out and names
// are kept in their display-safe form.
class CountryDatabase {
public:
    static constexpr uint64_t kMaxCountryFileBytes = uint64_t{1} << 20;
    static constexpr uint64_t kMaxRangeFileBytes = uint64_t{32} << 20;
    static constexpr uint64_t kMaxTableFileBytes = uint64_t{256} << 20;

    CountryDatabase() = default;
    CountryDatabase(const CountryDatabase&) = delete;
    CountryDatabase& operator=(const CountryDatabase&) = delete;

    // The program's database, created on first use.
    static CountryDatabase& Instance();

    // Reads codes and names; throws CQuorException with language text 101 when the
    // file cannot be opened or is no regular file of a sane size.
    void LoadCountryCodes(const std::string& path);
    // Reads the IPv4 ranges; a file that cannot be opened (or is no regular file of a
    // sane size), or whose bucket width is outside 0-16, leaves the IPv4 table empty.
    void LoadIpv4Ranges(const std::string& path);
    // Reads the IPv6 prefixes; false when the file cannot be opened (or is no regular
    // file of a sane size).
    bool LoadIpv6Prefixes(const std::string& path);

    // The table file that belongs beside a range file: ".dat" replaced by ".tbl".
    static std::string TablePath(const std::string& rangePath);

    // The code of the address ("" when none); with wantCode false, the name of that
    // code instead ("" when the name table has none). An IPv4-mapped IPv6 address is
    // looked up as its IPv4 address.
    std::string CountryCode(const IpAddress& address, bool wantCode = true) const;
    // The name of a code (exact, case-sensitive), or null.
    const std::string* CountryName(std::string_view code) const;
    // True when the IPv4 file was read or the IPv6 file gave at least one prefix.
    bool IsLoaded() const { return ipv4Loaded_ || ipv6_.HasCodes(); }
    // Codes and names in code order (byte-wise).
    const std::map<std::string, std::string, std::less<>>& Countries() const { return names_; }

    // How each family was loaded: entries of its table, and whether the table was the
    // tool's file (true) or built from the range file.
    size_t Ipv4Entries() const { return ipv4_.Entries(); }
    size_t Ipv6Entries() const { return ipv6_.Entries(); }
    bool Ipv4FromTableFile() const { return ipv4File_.IsOpen(); }
    bool Ipv6FromTableFile() const { return ipv6File_.IsOpen(); }
    // Heap bytes held (a mapped table file counts nothing).
    size_t MemoryBytes() const;

private:
    // Loads one family: the table beside `path` when it matches the range file, else a
    // table built from it. False when the range file cannot be read or is refused.
    bool LoadFamily(const std::string& path, int family, CountryTable& table,
                    platform::MappedFile& tableFile, std::vector<uint8_t>& built);

    std::map<std::string, std::string, std::less<>> names_;
    CountryTable ipv4_;
    CountryTable ipv6_;
    platform::MappedFile ipv4File_;
    platform::MappedFile ipv6File_;
    std::vector<uint8_t> ipv4Built_;
    std::vector<uint8_t> ipv6Built_;
    bool ipv4Loaded_ = false;
};
