/*
 * Turns a cgroup v2 path into a display-safe CgroupUnit, and keeps each result in a process-wide
 * table of handles. UnitFromCgroupPath splits the path into its non-empty elements and finds the
 * innermost element that names a container. It then looks for a systemd-made unit among the
 * elements below that container, checking the last element first. The helpers judge each element
 * only by its own prefixes and suffixes. Shown texts pass through UnescapeUnitName and then
 * SafeHostName. CgroupUnitTable stores one unit per (path, verified) key under one mutex, and
 * index 0 always holds the empty unit.
 */
#include "core/engine/CgroupUnit.h"

#include <vector>

#include "core/engine/EndpointText.h"
#include "core/resolve/HostNameText.h"

namespace {

// An empty string is not hex, so a name ending in a dash with nothing after it keeps that dash
// rather than losing an empty random suffix.
bool IsHex(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

bool StripPrefix(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) {
        return false;
    }
    s.remove_prefix(prefix.size());
    return true;
}

bool StripSuffix(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix)) {
        return false;
    }
    s.remove_suffix(suffix.size());
    return true;
}

// Unescaping comes first, so SafeHostName judges the bytes that sequences such as "\x2d" stand
// for, not the escape text.
std::string Safe(std::string_view raw) {
    return SafeHostName(UnescapeUnitName(raw));
}

// "docker 0123456789ab" for a container's scope ("docker-<64 hex>.scope", "libpod-…",
// "cri-containerd-…", "crio-…"), or for the id element below a "docker" group that the
// cgroupfs driver makes; "" for anything else.
std::string ContainerOf(std::string_view element, std::string_view parent) {
    static constexpr std::pair<std::string_view, std::string_view> kRuntimes[] = {
        {"docker-", "docker"},
        {"libpod-", "podman"},
        {"cri-containerd-", "containerd"},
        {"crio-", "cri-o"},
    };
    // Only a full 64-digit id counts, and the text keeps its first 12 digits: "docker-" plus 64
    // hex digits plus ".scope" gives "docker " plus 12 digits.
    constexpr size_t kIdLength = 64;
    constexpr size_t kShownLength = 12;
    std::string_view s = element;
    if (StripSuffix(s, ".scope")) {
        for (const auto& [prefix, runtime] : kRuntimes) {
            std::string_view id = s;
            if (StripPrefix(id, prefix) && id.size() == kIdLength && IsHex(id)) {
                return std::string(runtime) + " " + std::string(id.substr(0, kShownLength));
            }
        }
        // A scope that names no runtime is never a container here, even under a "docker" parent;
        // NameUnit judges it instead.
        return {};
    }
    // This is the cgroupfs form, a bare id with no suffix; the raw parent element must be exactly
    // "docker".
    if (parent == "docker" && element.size() == kIdLength && IsHex(element)) {
        return "docker " + std::string(element.substr(0, kShownLength));
    }
    return {};
}

// The application id of "app[-<launcher>]-<id>[-<random>]" (a scope) or
// "app[-<launcher>]-<id>[@<random>]" (a service), escaped as it stands; `launcher` gets
// the launcher's name or "".
bool AppId(std::string_view s, bool scope, std::string_view& launcher, std::string_view& id) {
    if (!StripPrefix(s, "app-")) {
        return false;
    }
    if (scope) {
        // Example: "app-gnome-org.foo\x2dbar-1234.scope" reaches here as
        // "gnome-org.foo\x2dbar-1234". The text after the last dash, "1234", is hex, so it is cut.
        // The first remaining dash then gives launcher "gnome" and id "org.foo\x2dbar".
        const size_t dash = s.rfind('-');
        if (dash != std::string_view::npos && IsHex(s.substr(dash + 1))) {
            s = s.substr(0, dash);
        }
    } else {
        // With no '@', find gives npos and substr keeps the whole name.
        s = s.substr(0, s.find('@'));
    }
    launcher = {};
    // Dashes inside an id are escaped (\x2d): a remaining dash ends the launcher.
    if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
        launcher = s.substr(0, dash);
        s = s.substr(dash + 1);
    }
    id = s;
    // False when nothing is left after the launcher, so NameUnit goes on to the machine and plain
    // forms.
    return !id.empty();
}

// A unit systemd made: service, app, snap, machine or scope; false for anything else.
bool NameUnit(std::string_view element, CgroupUnit& unit) {
    std::string_view s = element;
    std::string_view launcher;
    std::string_view id;
    const bool service = StripSuffix(s, ".service");
    // A ".service" name is never also tried as a scope.
    const bool scope = !service && StripSuffix(s, ".scope");
    if (!service && !scope) {
        return false;
    }
    if (std::string_view snap = s; StripPrefix(snap, "snap.")) {
        unit.kind = CgroupUnit::Kind::kSnap;
        // The snap's name ends at the first dot after "snap."; with no dot, the rest of the name
        // is kept.
        unit.name = Safe(snap.substr(0, snap.find('.')));
    } else if (AppId(s, scope, launcher, id)) {
        unit.kind = launcher == "flatpak" ? CgroupUnit::Kind::kFlatpak : CgroupUnit::Kind::kApp;
        unit.name = Safe(id);
    } else if (std::string_view machine = s; scope && StripPrefix(machine, "machine-")) {
        unit.kind = CgroupUnit::Kind::kMachine;
        unit.name = Safe(machine);
    } else {
        unit.kind = service ? CgroupUnit::Kind::kService : CgroupUnit::Kind::kScope;
        unit.name = Safe(element);
    }
    // Whatever branch ran, an empty name falls back to the whole element, so a matched unit always
    // gets this fallback text.
    if (unit.name.empty()) {
        unit.name = Safe(element);
    }
    return true;
}

}  // namespace

std::string UnescapeUnitName(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        // The test i + 3 < size makes sure both hex digits exist. A trailing "\x4", or a backslash
        // without two hex digits after "x", is copied byte by byte.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x' &&
            HexDigitValue(escaped[i + 2]) >= 0 && HexDigitValue(escaped[i + 3]) >= 0) {
            // Example: "\x2d" gives 2*16+13 = 45, the '-' byte. Then i += 3 plus the loop's ++i
            // moves past all four characters.
            out += static_cast<char>(HexDigitValue(escaped[i + 2]) * 16 +
                                     HexDigitValue(escaped[i + 3]));
            i += 3;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

CgroupUnit UnitFromCgroupPath(std::string_view path) {
    CgroupUnit unit;
    if (path.empty()) {
        return unit;
    }
    // The whole path is kept for display, even though each element is judged separately.
    unit.path = SafeHostName(path);
    std::vector<std::string_view> elements;
    // Using at <= size, with npos clamped to size, lets the last element end at the path's end.
    // Empty pieces from leading, doubled or trailing slashes are skipped, so "/a//b/" gives {a,
    // b}.
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            elements.push_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    // The innermost container, then the innermost unit below it: a container that runs
    // its own init has services of its own.
    size_t inner = 0;
    // Example: "system.slice/docker-<id>.scope/system.slice/nginx.service" finds the container at
    // index 1 and sets inner to 2. The loop below then names nginx.service and keeps the container
    // text alongside it.
    for (size_t i = elements.size(); i-- > 0;) {
        unit.container = ContainerOf(elements[i], i > 0 ? elements[i - 1] : std::string_view());
        if (!unit.container.empty()) {
            inner = i + 1;
            break;
        }
    }
    // The loop stops above index inner-1, so the container element itself is never judged as a
    // unit.
    for (size_t i = elements.size(); i-- > inner;) {
        if (NameUnit(elements[i], unit)) {
            return unit;
        }
    }
    if (!unit.container.empty()) {
        unit.kind = CgroupUnit::Kind::kContainer;
        unit.name = unit.container;
        return unit;
    }
    if (elements.empty()) {
        // The root group is no unit: a process there (in a container or VM without
        // systemd, say) is shown with none, as where no group is known.
        unit.kind = CgroupUnit::Kind::kNone;
        return unit;
    }
    // Slices and groups of no known form are named by their last element.
    unit.kind = CgroupUnit::Kind::kOther;
    unit.name = Safe(elements.back());
    return unit;
}

std::string CgroupUnit::Text() const {
    // A kContainer unit's name already is its container text, so the text is not repeated.
    if (container.empty() || kind == Kind::kContainer) {
        return name;
    }
    return name + " (" + container + ")";
}

CgroupUnitTable& CgroupUnitTable::Instance() {
    static CgroupUnitTable instance;
    return instance;
}

uint32_t CgroupUnitTable::Intern(std::string_view path, bool flatpakVerified) {
    if (path.empty()) {
        return 0;
    }
    std::string key(path);
    // The last byte of the key is always the flag, so the same path with and without verification
    // gets two separate handles.
    key += flatpakVerified ? '\1' : '\0';
    std::lock_guard<std::mutex> lock(lock_);
    if (const auto it = byKey_.find(key); it != byKey_.end()) {
        return it->second;
    }
    // Checked only for new keys: once the table is full, known keys still find their handles. Slot
    // 0 holds the empty unit, so at most kMaxUnits-1 real units are made.
    if (units_.size() >= kMaxUnits) {
        return 0;
    }
    CgroupUnit unit = UnitFromCgroupPath(path);
    // The flag splits the key for every kind, but only a kFlatpak unit is stored as verified.
    unit.verified = flatpakVerified && unit.kind == CgroupUnit::Kind::kFlatpak;
    const auto handle = static_cast<uint32_t>(units_.size());
    // A deque's push_back leaves references to existing elements valid, which the references Get
    // returns depend on.
    units_.push_back(std::move(unit));
    byKey_.emplace(std::move(key), handle);
    return handle;
}

const CgroupUnit& CgroupUnitTable::Get(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(lock_);
    // An out-of-range handle gets units_[0], the default kNone unit.
    return handle < units_.size() ? units_[handle] : units_[0];
}

size_t CgroupUnitTable::Size() const {
    std::lock_guard<std::mutex> lock(lock_);
    return units_.size();
}
