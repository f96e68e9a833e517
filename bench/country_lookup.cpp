// Country lookups on the shipped data files: load time, memory and lookups per second of
// CountryDatabase, against peers measured in the same run: `cat` reading the files a load
// maps, and a plain sorted start/end/code vector of every range answered by binary search.
// The database is loaded twice, from the tables beside the range files and from the range
// files alone; both must give the peer's answer at both ends of every range.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/resolve/CountryDatabase.h"

namespace {

// Written after each timed pass with the number of answers found, so the compiler must keep the
// lookups whose results feed it.
volatile size_t sink = 0;  // keeps the timed loops from being optimised away

using Clock = std::chrono::steady_clock;

extern "C" char** environ;

// Takes the upper middle of the sorted figures; with the seven runs used below that is the fourth
// smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds a whole `cat files > /dev/null` takes.
double CatSeconds(const std::vector<std::string>& files) {
    std::vector<char*> argv{const_cast<char*>("cat")};
    for (const std::string& f : files) {
        argv.push_back(const_cast<char*>(f.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the VmRSS line of /proc/self/status; std::stol skips the spaces after the tag and stops at
// the " kB" unit, so the result is in kilobytes, or 0 if the line is absent.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Assembles four bytes least significant first, so the bytes 01 02 03 04 give 0x04030201.
int32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    }
    return static_cast<int32_t>(v);
}

// Holds an IPv6 address as two big-endian halves; comparing hi before lo follows address order.
struct U128 {
    uint64_t hi = 0, lo = 0;
    friend bool operator<(const U128& a, const U128& b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    }
    friend bool operator<=(const U128& a, const U128& b) { return !(b < a); }
};

template <typename Key>
struct Range {
    // Code holds exactly two characters with no terminator, which is why readers build
    // std::string(code, 2).
    Key start, end;
    char code[2];
};

// The peer: ranges sorted by start; the last range starting at or before the address
// answers when it also ends at or after it.
template <typename Key>
class SortedRanges {
public:
    void Add(Key start, Key end, const char* code) {
        Range<Key> r{start, end, {code[0], code[1]}};
        ranges_.push_back(r);
    }
    // Find relies on the sort by start. shrink_to_fit drops spare capacity so the RSS measured for
    // the peer reflects the ranges themselves.
    void Finish() {
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const Range<Key>& a, const Range<Key>& b) { return a.start < b.start; });
        ranges_.shrink_to_fit();
    }
    const char* Find(const Key& a) const {
        // upper_bound finds the first range starting after the address. Stepping back gives the
        // last range starting at or before it, and only that one range is checked against its end.
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), a,
                                   [](const Key& k, const Range<Key>& r) { return k < r.start; });
        if (it == ranges_.begin()) {
            return nullptr;
        }
        --it;
        return a <= it->end ? it->code : nullptr;
    }
    size_t Size() const { return ranges_.size(); }
    const Range<Key>& At(size_t i) const { return ranges_[i]; }

private:
    std::vector<Range<Key>> ranges_;
};

void LoadPeer(const std::string& dir, SortedRanges<uint32_t>& v4, SortedRanges<U128>& v6) {
    const std::string f4 = ReadAll(dir + "GeoBase.dat");
    // Each record is a two-character code and a count, then count entries of a 4-byte network and
    // a 1-byte prefix length. The inner loop stops early rather than read past the data.
    for (size_t at = 2; at + 6 <= f4.size();) {
        const char* code = f4.data() + at;
        const int32_t n = Le32(f4, at + 2);
        at += 6;
        for (int32_t k = 0; k < n && at + 5 <= f4.size(); ++k, at += 5) {
            const uint32_t net = static_cast<uint32_t>(Le32(f4, at));
            const int len = static_cast<int8_t>(f4[at + 4]);
            const uint32_t host = len == 0 ? ~0u : (len == 32 ? 0 : (~0u >> len));
            v4.Add(net, net | host, code);
        }
    }
    v4.Finish();
    const std::string f6 = ReadAll(dir + "GeoBase6.dat");
    for (size_t at = 1; at + 6 <= f6.size();) {
        const char* code = f6.data() + at;
        const int32_t n = Le32(f6, at + 2);
        at += 6;
        // Each IPv6 entry is a length byte followed by only the (len+7)/8 bytes that carry the
        // prefix. The rest of the 16 bytes stay zero from the initialiser.
        for (int32_t k = 0; k < n && at < f6.size(); ++k) {
            const int len = static_cast<uint8_t>(f6[at]);
            uint8_t bytes[16] = {};
            std::memcpy(bytes, f6.data() + at + 1, (len + 7) / 8);
            at += 1 + (len + 7) / 8;
            U128 start, end;
            for (int i = 0; i < 8; ++i) {
                start.hi = (start.hi << 8) | bytes[i];
                start.lo = (start.lo << 8) | bytes[i + 8];
            }
            end = start;
            // Prefixes shorter than 64 set host bits in hi and all of lo. Those from 64 to 127 set
            // bits in lo only, and a length of 128 leaves end equal to start. For example, /48 ORs
            // 0xFFFF into hi and fills lo.
            if (len < 64) {
                end.hi |= len == 0 ? ~0ull : (~0ull >> len);
                end.lo = ~0ull;
            } else if (len < 128) {
                end.lo |= len == 64 ? ~0ull : (~0ull >> (len - 64));
            }
            v6.Add(start, end, code);
        }
    }
    v6.Finish();
}

// Packs the address the same way LoadPeer packs prefixes, so peer6.Find compares like with like.
U128 Key6(const IpAddress& a) {
    U128 k;
    for (int i = 0; i < 8; ++i) {
        k.hi = (k.hi << 8) | a.bytes[i];
        k.lo = (k.lo << 8) | a.bytes[i + 8];
    }
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : std::string(RV_SOURCE_DIR) + "/data/";
    // The lookup count can be given as the second argument and defaults to four million per
    // family.
    const size_t lookups = argc > 2 ? std::stoul(argv[2]) : 4'000'000;
    constexpr int kRuns = 7;
    const auto load = [](CountryDatabase& db, const std::string& from) {
        db.LoadCountryCodes(from + "Countries.dat");
        db.LoadIpv4Ranges(from + "GeoBase.dat");
        db.LoadIpv6Prefixes(from + "GeoBase6.dat");
    };

    // Warm the page cache for both sides, then alternate them.
    CatSeconds({dir + "Countries.dat", dir + "GeoBase.dat", dir + "GeoBase6.dat",
                dir + "GeoBase.tbl", dir + "GeoBase6.tbl"});
    std::vector<double> loads, cats;
    // The database load and cat of the files a load maps take turns in each run, so drift on the
    // machine weighs on both medians alike.
    for (int run = 0; run < kRuns; ++run) {
        const auto t = Clock::now();
        CountryDatabase fresh;
        load(fresh, dir);
        loads.push_back(Seconds(t));
        cats.push_back(
            CatSeconds({dir + "Countries.dat", dir + "GeoBase.tbl", dir + "GeoBase6.tbl"}));
    }
    const double dbLoad = Median(loads);
    const double catLoad = Median(cats);

    long rss0 = RssKb();
    auto t0 = Clock::now();
    CountryDatabase db;
    load(db, dir);
    // The RSS growth across one load is taken as the database's memory.
    const long dbRss = RssKb() - rss0;

    // The same range files without their tables: built at load.
    const std::filesystem::path plain =
        std::filesystem::temp_directory_path() / ("rv-country-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(plain);
    for (const char* f : {"Countries.dat", "GeoBase.dat", "GeoBase6.dat"}) {
        std::filesystem::copy_file(dir + f, plain / f,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    t0 = Clock::now();
    CountryDatabase built;
    load(built, plain.string() + "/");
    const double builtLoad = Seconds(t0);
    std::filesystem::remove_all(plain);

    rss0 = RssKb();
    t0 = Clock::now();
    SortedRanges<uint32_t> peer4;
    SortedRanges<U128> peer6;
    LoadPeer(dir, peer4, peer6);
    const double peerLoad = Seconds(t0);
    const long peerRss = RssKb() - rss0;

    // Half the addresses inside stored ranges, half uniformly random.
    std::mt19937_64 rng(42);
    std::vector<IpAddress> v4, v6;
    v4.reserve(lookups);
    v6.reserve(lookups);
    for (size_t i = 0; i < lookups; ++i) {
        uint8_t b[16];
        for (int k = 0; k < 16; ++k) {
            b[k] = static_cast<uint8_t>(rng());
        }
        if (i % 2 == 0) {
            // The span is computed in 64 bits, so a range covering all of IPv4 gives 2^32 rather
            // than wrapping to 0.
            const auto& r = peer4.At(rng() % peer4.Size());
            const uint32_t a =
                r.start + static_cast<uint32_t>(rng() % (uint64_t{r.end} - r.start + 1));
            const uint8_t four[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                     static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
            v4.push_back(IpAddress::V4(four));
            const auto& r6 = peer6.At(rng() % peer6.Size());
            uint8_t six[16];
            for (int k = 0; k < 8; ++k) {
                six[k] = static_cast<uint8_t>(r6.start.hi >> (56 - 8 * k));
                six[k + 8] = static_cast<uint8_t>(r6.start.lo >> (56 - 8 * k));
            }
            // Random bits are set only where the range's end has one bits, in the last byte and in
            // byte 9. The address therefore stays between the start and end of that prefix.
            six[15] = static_cast<uint8_t>(six[15] | (r6.end.lo & b[15]));
            six[9] = static_cast<uint8_t>(six[9] | ((r6.end.lo >> 48) & b[9]));
            v6.push_back(IpAddress::V6(six));
        } else {
            // The odd-numbered entries use the same sixteen random bytes for both families.
            v4.push_back(IpAddress::V4(b));
            v6.push_back(IpAddress::V6(b));
        }
    }

    // The family is picked by the name given. The lambda returns lookups per second and how many
    // addresses found a country.
    auto run = [&](const char* what, auto&& fn) {
        size_t found = 0;
        const auto start = Clock::now();
        for (const IpAddress& a : (std::strcmp(what, "v4") == 0 ? v4 : v6)) {
            found += fn(a);
        }
        const double s = Seconds(start);
        sink = sink + found;
        return std::pair<double, size_t>{lookups / s, found};
    };
    const auto db4 = run("v4", [&](const IpAddress& a) { return !db.CountryCode(a).empty(); });
    const auto pe4 = run("v4", [&](const IpAddress& a) {
        const uint32_t k = (uint32_t{a.bytes[0]} << 24) | (uint32_t{a.bytes[1]} << 16) |
                           (uint32_t{a.bytes[2]} << 8) | a.bytes[3];
        return peer4.Find(k) != nullptr;
    });
    const auto db6 = run("v6", [&](const IpAddress& a) { return !db.CountryCode(a).empty(); });
    const auto pe6 = run("v6", [&](const IpAddress& a) { return peer6.Find(Key6(a)) != nullptr; });

    // Every range of the data at both ends, then the random addresses: the mapped tables,
    // the tables built from the range files and the peer must agree.
    size_t differ = 0;
    size_t compared = 0;
    const auto toV4 = [](uint32_t a) {
        const uint8_t four[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                 static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
        return IpAddress::V4(four);
    };
    const auto toV6 = [](const U128& k) {
        uint8_t six[16];
        for (int i = 0; i < 8; ++i) {
            six[i] = static_cast<uint8_t>(k.hi >> (56 - 8 * i));
            six[i + 8] = static_cast<uint8_t>(k.lo >> (56 - 8 * i));
        }
        return IpAddress::V6(six);
    };
    // A null expected answer means no range, and both databases must then return an empty code.
    // Only the first ten differences are printed, but all are counted.
    const auto agree = [&](const IpAddress& a, const char* expected) {
        ++compared;
        const std::string want = expected ? std::string(expected, 2) : std::string();
        const std::string mapped = db.CountryCode(a);
        if (mapped != want || built.CountryCode(a) != want) {
            if (++differ <= 10) {
                std::printf("  differs: tables '%s', built '%s', peer '%s'\n", mapped.c_str(),
                            built.CountryCode(a).c_str(), want.c_str());
            }
        }
    };
    for (size_t i = 0; i < peer4.Size(); ++i) {
        agree(toV4(peer4.At(i).start), peer4.At(i).code);
        agree(toV4(peer4.At(i).end), peer4.At(i).code);
    }
    for (size_t i = 0; i < peer6.Size(); ++i) {
        const U128& start = peer6.At(i).start;
        // Ranges inside 2002::/16 are left out for the reason given below for random addresses.
        if (!(start.hi >> 48 == 0x2002)) {
            agree(toV6(start), peer6.At(i).code);
            agree(toV6(peer6.At(i).end), peer6.At(i).code);
        }
    }
    // At most 200,000 of the random addresses are compared, so the check stays short at large
    // lookup counts.
    for (size_t i = 0; i < std::min<size_t>(lookups, 200000); ++i) {
        const IpAddress& a = v4[i];
        const uint32_t k = (uint32_t{a.bytes[0]} << 24) | (uint32_t{a.bytes[1]} << 16) |
                           (uint32_t{a.bytes[2]} << 8) | a.bytes[3];
        const char* p = peer4.Find(k);
        agree(a, p);
        // 2002::/16 falls back to IPv4 in the database, not in the peer.
        if (!(v6[i].bytes[0] == 0x20 && v6[i].bytes[1] == 0x02)) {
            agree(v6[i], peer6.Find(Key6(v6[i])));
        }
    }

    std::printf("country lookup on %s\n", dir.c_str());
    std::printf(
        "  data: %zu IPv4 prefixes -> %zu table entries (%s), %zu IPv6 prefixes -> %zu (%s)\n",
        peer4.Size(), db.Ipv4Entries(), db.Ipv4FromTableFile() ? "mapped" : "built", peer6.Size(),
        db.Ipv6Entries(), db.Ipv6FromTableFile() ? "mapped" : "built");
    std::printf("  load:    database %.2f ms, cat of the same files %.2f ms (medians of %d)\n",
                dbLoad * 1e3, catLoad * 1e3, kRuns);
    std::printf(
        "           without tables (built from the range files) %.1f ms; peer vectors %.1f ms\n",
        builtLoad * 1e3, peerLoad * 1e3);
    std::printf("  memory:  database %.1f MB RSS (%.1f MB heap), peer %.1f MB RSS\n",
                dbRss / 1024.0, db.MemoryBytes() / 1048576.0, peerRss / 1024.0);
    std::printf(
        "  IPv4:    database %.2f M lookups/s, peer %.2f M lookups/s, %zu/%zu answered (peer "
        "%zu)\n",
        db4.first / 1e6, pe4.first / 1e6, db4.second, lookups, pe4.second);
    std::printf(
        "  IPv6:    database %.2f M lookups/s, peer %.2f M lookups/s, %zu/%zu answered (peer "
        "%zu)\n",
        db6.first / 1e6, pe6.first / 1e6, db6.second, lookups, pe6.second);
    std::printf(
        "  answers compared (every range at both ends, random addresses): %zu, differing: %zu\n",
        compared, differ);
    // The ratio lines come after the human-readable report, in the same `ratio <what> <value>`
    // shape the other benchmarks print.
    std::printf("ratio load/cat %.2f\n", dbLoad / catLoad);
    std::printf("ratio ipv4-lookups/peer %.2f\n", db4.first / pe4.first);
    std::printf("ratio ipv6-lookups/peer %.2f\n", db6.first / pe6.first);
    // The exit status fails the run when any answer differed, whatever the timings.
    return differ == 0 ? 0 : 1;
}
