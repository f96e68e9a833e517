/*
 * Finds the running executable's path and the user's XDG data and config folders. The home folder
 * comes from HOME when it is absolute, else from the password entry of the real user ID. Each
 * function returns an empty string when nothing usable is found, so an empty string means unknown.
 */
#include "platform/ProcessPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // The 16384 bytes hold the entry's strings; if they need more, getpwuid_r fails and the result
    // is empty rather than retried.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return {};
}

std::string WithoutTrailingSlashes(std::string path) {
    // A lone "/" is kept so the root stays a path, while "/data//" becomes "/data".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// invalid and ignored), else the fallback below the home folder.
std::string XdgFolder(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return WithoutTrailingSlashes(value);
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return WithoutTrailingSlashes(home) + "/" + homeRelative;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither terminates nor reports truncation, so a result that fills the buffer
        // may be cut; the buffer doubles (4096, 8192, ...) until the length fits below its size.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string UserDataHome() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string UserConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

}  // namespace platform
