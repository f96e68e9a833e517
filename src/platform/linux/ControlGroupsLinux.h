#pragma once

#include <string>
#include <string_view>

namespace platform::linux_impl {

// The mount point of the cgroup v2 hierarchy named in /proc/self/mountinfo text ("" when
// none); octal escapes of the mount point ("\040" for a blank) undone.
std::string Cgroup2MountFrom(std::string_view mountinfo);

// The group path of the "0::" line of /proc/PID/cgroup text ("" when there is none).
std::string UnifiedPathFrom(std::string_view procCgroup);

// The application id of a .flatpak-info file's [Application] section ("" when none).
std::string FlatpakNameFrom(std::string_view flatpakInfo);

}  // namespace platform::linux_impl
