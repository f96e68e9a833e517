// windows.h first: the other system headers use its types.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/ProcessPaths.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

std::string KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR folder = nullptr;
    std::string path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder))) {
        path = win::Narrow(folder);
    }
    CoTaskMemFree(folder);
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return win::Narrow(path);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

// Both live in the roaming application-data folder (settings themselves are in the
// registry).
std::string UserDataHome() {
    return KnownFolder(FOLDERID_RoamingAppData);
}

std::string UserConfigHome() {
    return KnownFolder(FOLDERID_RoamingAppData);
}

}  // namespace platform
