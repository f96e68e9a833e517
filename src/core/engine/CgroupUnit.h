#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// What owns a connection on this side, named from the path of its control group (cgroup
// v2, relative to the hierarchy's root): a system or user service, a desktop app's scope,
// a snap, a container, a virtual machine. Any user can name scopes and services under
// their own slice as they like, so every text here is display-safe outside input (see
// SafeHostName): it can be shown, logged and matched but never tells more than its bytes.
struct CgroupUnit {
    enum class Kind : uint8_t {
        kNone,       // no control group known
        kService,    // "nginx.service"
        kApp,        // a desktop app's scope: its application id
        kFlatpak,    // a Flatpak app's scope: its application id
        kSnap,       // a snap: its name
        kContainer,  // a Docker, Podman or containerd container: runtime and short id
        kMachine,    // a virtual machine or system container registered as a machine
        kScope,      // any other scope (a login session, init.scope)
        kOther,      // a slice or a group systemd did not make: its last path element
    };

    Kind kind = Kind::kNone;
    std::string name;       // the unit's name as shown, "" with kNone
    std::string container;  // "docker 0123456789ab" inside a container, else ""
    std::string path;       // the control group's path, display-safe
    // Set only for kFlatpak where the process's own sandbox file names the same app.
    bool verified = false;

    // The name with its container, as one cell shows it: "nginx.service (docker 0123…)".
    std::string Text() const;
};

// Undoes systemd's escaping of unit names: "\xNN" (two hex digits) becomes that byte.
// Other backslashes stay as they are. The result is raw bytes, not yet safe.
std::string UnescapeUnitName(std::string_view escaped);

// Names the unit that a control group's path belongs to. The innermost element that
// systemd or a container runtime named decides; an element is judged by its own form
// only. Never fails: an empty path gives kNone, an unknown form kOther.
CgroupUnit UnitFromCgroupPath(std::string_view path);

// Units by handle, for entries that carry a 32-bit handle instead of texts. A handle is
// made once per distinct (path, verified) and stays valid for the table's life; handle 0
// is "no unit". Thread-safe; references returned stay valid (entries never move).
class CgroupUnitTable {
public:
    // Scopes come and go with their random suffixes; a system that makes this many
    // different ones gets no further units rather than an ever larger table.
    static constexpr size_t kMaxUnits = size_t{1} << 20;

    static CgroupUnitTable& Instance();

    // The handle of the unit of this path (made on first use); 0 for an empty path, and
    // for a new path once the table is full.
    uint32_t Intern(std::string_view path, bool flatpakVerified = false);
    // The unit of a handle; an unknown handle gives the empty unit.
    const CgroupUnit& Get(uint32_t handle) const;
    size_t Size() const;

private:
    mutable std::mutex lock_;
    std::deque<CgroupUnit> units_{CgroupUnit{}};
    std::unordered_map<std::string, uint32_t> byKey_;
};
