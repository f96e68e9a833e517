/*
 * Finds the cgroup v2 mount point in /proc/self/mountinfo once, at construction, and resolves
 * group ids to paths under it by walking the hierarchy, where each directory's inode number is its
 * group's id. Found paths are kept in a map. A miss starts a new walk at most once per rewalk
 * interval and otherwise answers empty. A process's own group path comes from the "0::" line of
 * its /proc/PID/cgroup, and a Flatpak application id from the [Application] section of the
 * .flatpak-info inside the process's root.
 */
#include "platform/linux/ControlGroupsLinux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "platform/ControlGroups.h"
#include "platform/MappedFile.h"
#include "platform/linux/ProcText.h"
#include "platform/linux/UniqueFd.h"

namespace platform::linux_impl {

namespace {

// A walk stops after this many groups or this depth; a busy container host has a few
// thousand groups, and nothing is gained by walking a hostile tree forever.
constexpr size_t kMaxGroups = 200000;
constexpr size_t kMaxDepth = 64;
constexpr uint64_t kMaxFlatpakInfoBytes = 64 * 1024;

// Returns the text from at up to the next newline or the end, and moves at past that newline.
// After the last line at is size()+1, which ends the callers' at < size loops. Example: "a\nb"
// gives "a" with at 2, then "b" with at 4.
std::string_view Line(std::string_view text, size_t& at) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// Undoes a backslash followed by three octal digits whose first digit is 0 to 3, so the value fits
// a byte: "\040" is 4*8 = 32. Any other backslash, or one with fewer than three digits after it,
// is copied as it stands.
std::string UnescapeOctal(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

class ControlGroupsLinux : public IControlGroups {
public:
    // When mountinfo cannot be read or names no cgroup2 mount, root_ stays empty and every lookup
    // answers empty.
    explicit ControlGroupsLinux(std::chrono::milliseconds rewalkInterval)
        : rewalkInterval_(rewalkInterval) {
        std::string mountinfo;
        if (ReadWholeFile("/proc/self/mountinfo", mountinfo)) {
            root_ = Cgroup2MountFrom(mountinfo);
        }
    }

    bool Available() const override { return !root_.empty(); }
    std::string Root() const override { return root_; }

    // Answers from the map when it can. Otherwise it walks again, unless a walk ran within
    // rewalkInterval_. A burst of unknown ids then costs one walk per interval, and ids that
    // appear in that time stay unknown until the next walk. Id 0 is never looked up.
    std::string PathOf(uint64_t id) override {
        if (root_.empty() || id == 0) {
            return {};
        }
        if (const auto it = paths_.find(id); it != paths_.end()) {
            return it->second;
        }
        const auto now = std::chrono::steady_clock::now();
        if (walked_ && now - lastWalk_ < rewalkInterval_) {
            return {};
        }
        walked_ = true;
        lastWalk_ = now;
        Walk();
        const auto it = paths_.find(id);
        return it == paths_.end() ? std::string() : it->second;
    }

    std::string PathOfProcess(uint32_t pid) override {
        std::string text;
        const std::string file = "/proc/" + std::to_string(pid) + "/cgroup";
        // A process that has exited, or whose file cannot be read, gives an empty path.
        return ReadWholeFile(file.c_str(), text) ? UnifiedPathFrom(text) : std::string();
    }

    std::string FlatpakAppId(uint32_t pid) override {
        // Inside the process's own root: the sandbox writes this file, the process may
        // have replaced it by anything, so only a small regular file is read.
        const MappedFile info = MappedFile::Open(
            "/proc/" + std::to_string(pid) + "/root/.flatpak-info", kMaxFlatpakInfoBytes);
        // A file that is missing, or that the open refuses, gives an empty id.
        if (!info.IsOpen()) {
            return {};
        }
        return FlatpakNameFrom(
            std::string_view(reinterpret_cast<const char*>(info.Data()), info.Size()));
    }

private:
    // One walk over the whole hierarchy: each directory's inode is its group's id.
    void Walk() {
        // The map is rebuilt from nothing, so groups removed since the last walk drop out of it.
        paths_.clear();
        struct stat rootStat {};
        if (::stat(root_.c_str(), &rootStat) != 0) {
            return;
        }
        paths_.emplace(rootStat.st_ino, "/");
        // A stack of paths relative to root_ with their depth: the walk goes depth first, and the
        // root itself is depth 0 with the empty relative path.
        std::vector<std::pair<std::string, size_t>> pending{{"", 0}};
        while (!pending.empty() && paths_.size() < kMaxGroups) {
            auto [relative, depth] = std::move(pending.back());
            pending.pop_back();
            const std::string full = root_ + relative;
            // O_NOFOLLOW refuses a symbolic link as the last component, so a link inside the tree
            // is not opened as a directory.
            UniqueFd fd(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.Valid()) {
                continue;
            }
            DIR* dir = ::fdopendir(fd.Get());
            if (dir == nullptr) {
                continue;
            }
            // fdopendir took the descriptor on success, and closedir closes it. Releasing it here
            // keeps it from being closed twice. On failure the UniqueFd still closes it.
            fd.Release();
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                // Only entries reported as directories are groups. Cgroup files such as
                // cgroup.procs are passed over here.
                if (e->d_type != DT_DIR || name == "." || name == "..") {
                    continue;
                }
                std::string path = relative + "/" + std::string(name);
                // The inode from readdir serves as the group id. When an inode appears twice,
                // emplace keeps the first path.
                paths_.emplace(e->d_ino, path);
                // An entry at the depth limit is still recorded but not opened. Example: with
                // kMaxDepth 64, a child found at depth 63 is mapped but never pushed.
                if (depth + 1 < kMaxDepth) {
                    pending.emplace_back(std::move(path), depth + 1);
                }
                // Stops this directory at the cap; the outer loop's check then ends the whole
                // walk.
                if (paths_.size() >= kMaxGroups) {
                    break;
                }
            }
            ::closedir(dir);
        }
    }

    std::string root_;
    std::chrono::milliseconds rewalkInterval_;
    bool walked_ = false;
    std::chrono::steady_clock::time_point lastWalk_;
    std::unordered_map<uint64_t, std::string> paths_;
};

}  // namespace

// Returns the first cgroup2 mount with a non-empty mount point, or "" when none is found.
std::string Cgroup2MountFrom(std::string_view mountinfo) {
    for (size_t at = 0; at < mountinfo.size();) {
        std::string_view line = Line(mountinfo, at);
        // "id parent major:minor root mountpoint options [optional...] - type source ..."
        const size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) {
            // A line without the separator has no filesystem type and is skipped.
            continue;
        }
        std::string_view tail = line.substr(dash + 3);
        if (NextField(tail) != "cgroup2") {
            continue;
        }
        std::string_view head = line.substr(0, dash);
        // The mount ID, parent ID, major:minor and root fields come before the mount point.
        // Example: "36 25 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw" gives "/sys/fs/cgroup".
        for (int i = 0; i < 4; ++i) {
            NextField(head);
        }
        const std::string_view mountPoint = NextField(head);
        if (!mountPoint.empty()) {
            return UnescapeOctal(mountPoint);
        }
    }
    return {};
}

// Only the line with hierarchy id 0 and an empty controller list is the v2 line; cgroup v1 lines
// are passed over. Example: "0::/user.slice/a.scope (deleted)" gives "/user.slice/a.scope".
std::string UnifiedPathFrom(std::string_view procCgroup) {
    for (size_t at = 0; at < procCgroup.size();) {
        const std::string_view line = Line(procCgroup, at);
        if (line.starts_with("0::")) {
            std::string_view path = line.substr(3);
            // A group removed while its process lives on is shown with this mark.
            constexpr std::string_view kDeleted = " (deleted)";
            if (path.ends_with(kDeleted)) {
                path.remove_suffix(kDeleted.size());
            }
            return std::string(path);
        }
    }
    return {};
}

// The flag follows each section header, so a name= line counts only inside [Application]. The
// first such line wins. A carriage return is cut first, so files with CRLF line ends match too.
std::string FlatpakNameFrom(std::string_view flatpakInfo) {
    bool inApplication = false;
    for (size_t at = 0; at < flatpakInfo.size();) {
        std::string_view line = Line(flatpakInfo, at);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with('[')) {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            return std::string(line.substr(5));
        }
    }
    return {};
}

}  // namespace platform::linux_impl

namespace platform {

// Each call builds its own instance, with its own map and walk timing.
std::unique_ptr<IControlGroups> CreateControlGroups(std::chrono::milliseconds rewalkInterval) {
    return std::make_unique<linux_impl::ControlGroupsLinux>(rewalkInterval);
}

}  // namespace platform
