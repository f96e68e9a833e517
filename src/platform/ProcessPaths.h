#pragma once

#include <string>

namespace platform {

// Full path of the running program's executable; empty when the system does not tell.
std::string ExecutablePath();

// The user's folder for application data (on Linux $XDG_DATA_HOME, else ~/.local/share),
// without a trailing separator; empty when the user has no home folder.
std::string UserDataHome();

// The user's folder for configuration (on Linux $XDG_CONFIG_HOME, else ~/.config),
// without a trailing separator; empty when the user has no home folder.
std::string UserConfigHome();

}  // namespace platform
