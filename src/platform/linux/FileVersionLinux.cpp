/*
 * Answers version queries for a file path from dpkg's database: the installed package that lists
 * the file, with its version, maintainer, summary and licence line. One static index, behind a
 * mutex, reads the installed packages from the status file. It then reads the .list file of each
 * known package into one string and maps every listed path to its package. The index is built on
 * the first lookup and rebuilt whenever the status file's modification time changes. Lookups also
 * try the file's resolved path and its /usr-merged aliases.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileVersion.h"
#include "platform/linux/UniqueFd.h"

namespace platform {
namespace {

using linux_impl::UniqueFd;

constexpr const char* kInfoDir = "/var/lib/dpkg/info";
constexpr const char* kStatusFile = "/var/lib/dpkg/status";

// Appends the whole file, opened relative to dirFd (AT_FDCWD for an absolute name), to into, and
// retries reads cut short by a signal. Returns true only on reaching the end of the file. A read
// error after some chunks leaves those bytes appended.
bool Slurp(int dirFd, const char* name, std::string& into) {
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        into.append(chunk, static_cast<size_t>(got));
    }
}

// Leading numbers of a Debian version, without the epoch: "1:6.1.0-3" -> 6 1 0 3.
std::array<uint16_t, 4> NumericVersion(std::string_view version) {
    // The epoch before the colon is dropped.
    if (const size_t colon = version.find(':'); colon != std::string_view::npos) {
        version.remove_prefix(colon + 1);
    }
    std::array<uint16_t, 4> parts{};
    size_t n = 0;
    const char* p = version.data();
    const char* end = p + version.size();
    // Reads up to four numbers; '.', '-', '+' and '~' are skipped between them, and any other
    // character stops the scan. Example: "2.36-9+deb12u4" gives 2 36 9 0, stopping at 'd'.
    while (n < parts.size() && p < end) {
        if (*p < '0' || *p > '9') {
            if (*p != '.' && *p != '-' && *p != '+' && *p != '~') {
                break;
            }
            ++p;
            continue;
        }
        unsigned value = 0;
        auto [stop, ec] = std::from_chars(p, end, value);
        // A number too large for unsigned becomes 0, and one above 65535 is held at 65535.
        parts[n++] = ec == std::errc() ? static_cast<uint16_t>(std::min(value, 65535u)) : 0;
        p = stop;
    }
    return parts;
}

// Which installed package owns which file, and the packages' descriptions, from dpkg's
// database. Read on first use and again when dpkg's status file changes.
class DpkgIndex {
public:
    // A missing status file means no answer, even when an index was loaded before.
    bool Lookup(const std::string& path, FileVersionInfo& info) {
        std::lock_guard lock(mutex_);
        struct stat st {};
        if (::stat(kStatusFile, &st) != 0) {
            return false;
        }
        // Both seconds and nanoseconds are compared, so a rewrite within the same second still
        // triggers a reload.
        if (!loaded_ || st.st_mtim.tv_sec != statusTime_.tv_sec ||
            st.st_mtim.tv_nsec != statusTime_.tv_nsec) {
            Load();
            statusTime_ = st.st_mtim;
        }
        const Package* package = Find(path);
        if (package == nullptr) {
            return false;
        }
        // Reset first, so no field of an earlier answer remains in info.
        info = FileVersionInfo{};
        info.productName = package->name;
        info.productVersion = package->version;
        info.fileVersion = package->version;
        info.companyName = package->maintainer;
        info.fileDescription = package->summary;
        info.version = NumericVersion(package->version);
        info.legalCopyright = Licence(package->name);
        return true;
    }

private:
    struct Package {
        std::string name;
        std::string version;
        std::string maintainer;
        std::string summary;
    };

    // loaded_ is set even when reading fails, so a failed load is tried again only when the status
    // file's time changes.
    void Load() {
        loaded_ = true;
        files_.clear();
        packages_.clear();
        byName_.clear();
        licences_.clear();
        paths_.clear();
        LoadStatus();
        UniqueFd dir(::open(kInfoDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A duplicate goes to the DIR, which closes it, while dir stays open for the openat calls
        // in Slurp.
        UniqueFd listingFd(dir.Valid() ? ::fcntl(dir.Get(), F_DUPFD_CLOEXEC, 0) : -1);
        DIR* opened = listingFd.Valid() ? ::fdopendir(listingFd.Get()) : nullptr;
        if (opened == nullptr) {
            return;
        }
        listingFd.Release();  // the DIR owns it now
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(opened, &::closedir);
        // First all list files into one text, then the index over it: the views stay valid.
        std::vector<std::pair<size_t, uint32_t>> ranges;  // end of each file's text, package
        while (const dirent* entry = ::readdir(listing.get())) {
            std::string_view name = entry->d_name;
            if (!name.ends_with(".list")) {
                continue;
            }
            name.remove_suffix(5);
            // List files are named "pkg.list" or "pkg:arch.list"; the name before the colon
            // matches the status file's Package field.
            const std::string package(name.substr(0, name.find(':')));  // "pkg:arch"
            auto it = byName_.find(package);
            // Lists of packages that are not installed are skipped.
            if (it == byName_.end() || !Slurp(dir.Get(), entry->d_name, paths_)) {
                continue;
            }
            // Ends each file with a newline, so a file that lacks a final one does not run into
            // the next.
            paths_.push_back('\n');
            // Only the end offset is kept: each range begins where the one before ended.
            ranges.emplace_back(paths_.size(), it->second);
        }
        std::string_view all(paths_);
        size_t begin = 0;
        for (auto [end, package] : ranges) {
            std::string_view text = all.substr(begin, end - begin);
            begin = end;
            while (!text.empty()) {
                const size_t newline = std::min(text.find('\n'), text.size());
                const std::string_view line = text.substr(0, newline);
                text.remove_prefix(std::min(newline + 1, text.size()));
                if (!line.empty()) {
                    // When several packages list the same path, as with shared directories, the
                    // first one read keeps it.
                    files_.emplace(line, package);
                }
            }
        }
    }

    // Stanzas are separated by blank lines, and each is flushed at a blank line and at the end.
    // Only stanzas whose Status ends in " installed" are kept, and the first stanza of a name
    // wins. Description continuation lines begin with a blank and match no field, so only the
    // summary line is kept.
    void LoadStatus() {
        std::string text;
        if (!Slurp(AT_FDCWD, kStatusFile, text)) {
            return;
        }
        Package current;
        bool installed = false;
        auto flush = [&] {
            if (installed && !current.name.empty() && !byName_.contains(current.name)) {
                byName_.emplace(current.name, static_cast<uint32_t>(packages_.size()));
                packages_.push_back(current);
            }
            current = Package{};
            installed = false;
        };
        std::string_view rest(text);
        while (!rest.empty()) {
            const size_t newline = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, newline);
            rest.remove_prefix(std::min(newline + 1, rest.size()));
            if (line.empty()) {
                flush();
                continue;
            }
            // Gives the text after the field name with leading blanks removed, or nothing when the
            // line holds another field.
            auto value = [&](std::string_view field) -> std::optional<std::string> {
                if (!line.starts_with(field)) {
                    return std::nullopt;
                }
                std::string_view v = line.substr(field.size());
                while (!v.empty() && v.front() == ' ') {
                    v.remove_prefix(1);
                }
                return std::string(v);
            };
            if (auto v = value("Package:")) {
                current.name = *v;
            } else if (auto s = value("Status:")) {
                installed = s->ends_with(" installed");
            } else if (auto ver = value("Version:")) {
                current.version = *ver;
            } else if (auto m = value("Maintainer:")) {
                current.maintainer = *m;
            } else if (auto d = value("Description:")) {
                current.summary = *d;
            }
        }
        flush();
    }

    // The licence notice of a package: the first "License:" of its machine-readable
    // copyright file, else its first copyright line. Read once per package.
    const std::string& Licence(const std::string& package) {
        // The cache entry is made before reading, so a package without a file is read once and
        // answers "". A name containing '/' or starting with '.' answers "" without any read, so
        // it cannot reach outside /usr/share/doc.
        auto [it, inserted] = licences_.try_emplace(package);
        if (!inserted || package.find('/') != std::string::npos || package.starts_with('.')) {
            return it->second;
        }
        std::string text;
        UniqueFd fd(
            ::open(("/usr/share/doc/" + package + "/copyright").c_str(), O_RDONLY | O_CLOEXEC));
        char chunk[16384];
        ssize_t got = 0;
        // Reading stops once 64 KiB or more is held, so up to one chunk beyond that may be read.
        while (fd.Valid() && text.size() < 65536 &&
               (got = ::read(fd.Get(), chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(got));
        }
        std::string_view rest(text), copyright;
        while (!rest.empty()) {
            const size_t newline = std::min(rest.find('\n'), rest.size());
            std::string_view line = rest.substr(0, newline);
            rest.remove_prefix(std::min(newline + 1, rest.size()));
            if (line.starts_with("License:")) {
                line.remove_prefix(8);
                while (!line.empty() && line.front() == ' ') {
                    line.remove_prefix(1);
                }
                if (!line.empty()) {
                    it->second = std::string(line.substr(0, 200));
                    return it->second;
                }
            } else if (copyright.empty() &&
                       (line.starts_with("Copyright") || line.starts_with("copyright"))) {
                copyright = line.substr(0, 200);
            }
        }
        it->second = std::string(copyright);
        return it->second;
    }

    const Package* FindExact(const std::string& path) const {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : &packages_[it->second];
    }

    // The package may list the file under another of its names: through a symbolic link,
    // or under /bin, /sbin and /lib where those are links into /usr.
    const Package* Find(const std::string& path) const {
        // The given path is tried first, then its resolved path when that differs.
        std::vector<std::string> names{path};
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr && path != resolved) {
            names.emplace_back(resolved);
        }
        // n is fixed, so the aliases added here are not expanded again. Example: "/bin/ls" adds
        // "/usr/bin/ls", and "/usr/lib/x" adds "/lib/x". "/lib" has no slash, so "/lib64/..." is
        // matched too.
        for (size_t i = 0, n = names.size(); i < n; ++i) {
            const std::string name = names[i];
            for (const char* top : {"/bin/", "/sbin/", "/lib"}) {
                if (name.starts_with(std::string("/usr") + top)) {
                    names.push_back(name.substr(4));
                } else if (name.starts_with(top)) {
                    names.push_back("/usr" + name);
                }
            }
        }
        for (const std::string& name : names) {
            if (const Package* p = FindExact(name)) {
                return p;
            }
        }
        return nullptr;
    }

    std::mutex mutex_;
    bool loaded_ = false;
    timespec statusTime_{};
    std::string paths_;
    std::unordered_map<std::string_view, uint32_t> files_;
    std::vector<Package> packages_;
    std::unordered_map<std::string, uint32_t> byName_;
    std::unordered_map<std::string, std::string> licences_;
};

}  // namespace

// The index is built on the first call and shared by all callers. An empty path answers false
// without touching it, and an allocation failure also answers false.
bool ReadFileVersion(const std::string& path, FileVersionInfo& info) {
    static DpkgIndex index;
    try {
        return !path.empty() && index.Lookup(path, info);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
