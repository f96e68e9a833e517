/*
 * Works out the program's folders lazily: each accessor computes its value once through Remember
 * and std::call_once, then returns a reference to the kept string. The process-wide instance takes
 * its given data and log folders from a shared store guarded by a mutex. Reading that store in
 * ProcessEnvironment marks it used, after which SetProcessFolders refuses. DataFolder falls back
 * to UserDataFolder and then ProgramFolder, and LogFolder builds on DataFolder. Folders are
 * created with errors ignored and are judged only by whether a directory exists afterwards.
 */
#include "core/app/AppPaths.h"

#include <filesystem>
#include <system_error>

#include "core/app/ProductInfo.h"
#include "platform/FilePaths.h"
#include "platform/ProcessPaths.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSeparator = platform::kPathSeparator;

// make_preferred gives the system's separators, and one separator is appended when missing, so
// "/var/lib/x" becomes "/var/lib/x/" and an empty path becomes the separator alone.
std::string AsFolder(fs::path path) {
    std::string text = platform::Utf8FromPath(path.make_preferred());
    if (text.empty() || text.back() != kSeparator) {
        text += kSeparator;
    }
    return text;
}

std::string AsFolder(const std::string& text) {
    return AsFolder(platform::PathFromUtf8(text));
}

// The error_code form reports a missing or unreadable path as false instead of throwing.
bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// True when the folder exists afterwards (an existing folder counts as success).
bool MakeFolder(const std::string& folder) {
    const fs::path path = platform::PathFromUtf8(folder);
    std::error_code ec;
    // The error is ignored: a folder made earlier, or made by another process, still counts, as
    // IsFolder judges afterwards.
    fs::create_directories(path, ec);
    return IsFolder(path);
}

}  // namespace

AppPaths::AppPaths(Environment environment_) : environment(std::move(environment_)) {}

namespace {

struct GivenFolders {
    std::mutex lock;
    bool used = false;
    std::string data, log;
};

GivenFolders& Given() {
    static GivenFolders given;
    return given;
}

}  // namespace

AppPaths& AppPaths::Instance() {
    static AppPaths paths(ProcessEnvironment());
    return paths;
}

bool AppPaths::SetProcessFolders(std::string dataFolder, std::string logFolder) {
    GivenFolders& given = Given();
    std::lock_guard<std::mutex> guard(given.lock);
    // Once ProcessEnvironment has read the store, later folders would never reach the instance, so
    // they are refused.
    if (given.used) {
        return false;
    }
    given.data = std::move(dataFolder);
    given.log = std::move(logFolder);
    return true;
}

AppPaths::Environment AppPaths::ProcessEnvironment() {
    Environment env;
    {
        GivenFolders& given = Given();
        std::lock_guard<std::mutex> guard(given.lock);
        given.used = true;
        env.dataFolder = given.data;
        env.logFolder = given.log;
    }
    env.executablePath = platform::ExecutablePath();
    env.userDataHome = platform::UserDataHome();
    return env;
}

// std::call_once runs compute at most once per flag, even with concurrent first calls; if compute
// throws, the flag stays unset and the next call tries again. Each lambda calls only accessors
// with other flags.
template <typename Compute>
const std::string& AppPaths::Remember(std::once_flag& once, std::string& value, Compute compute) {
    std::call_once(once, [&] { value = compute(); });
    return value;
}

const std::string& AppPaths::ProgramFolder() {
    return Remember(programOnce, programFolder, [this] {
        if (!environment.executablePath.empty()) {
            const fs::path exeFolder =
                platform::PathFromUtf8(environment.executablePath).parent_path();
            // For example, with /opt/rv/bin/cli the folder /opt/rv/bin/ is chosen when it holds
            // Language, else /opt/rv/share/reri-vistrel/ when that exists.
            if (IsFolder(exeFolder / "Language")) {
                return AsFolder(exeFolder);
            }
            const fs::path shared = exeFolder.parent_path() / "share" / "reri-vistrel";
            if (IsFolder(shared)) {
                return AsFolder(shared);
            }
        }
        return AsFolder(environment.installedDataFolder);
    });
}

const std::string& AppPaths::UserDataFolder() {
    return Remember(userDataOnce, userDataFolder, [this] {
        if (environment.userDataHome.empty()) {
            return std::string();
        }
        const std::string folder = AsFolder(platform::PathFromUtf8(environment.userDataHome) /
                                            platform::PathFromUtf8(ProductInfo::appName));
        return MakeFolder(folder) ? folder : std::string();
    });
}

const std::string& AppPaths::DataFolder() {
    return Remember(dataOnce, dataFolder, [this] {
        // A given folder that cannot be created is passed over silently in favour of the user's
        // folder or the program's folder.
        if (!environment.dataFolder.empty() && MakeFolder(environment.dataFolder)) {
            return AsFolder(environment.dataFolder);
        }
        const std::string& user = UserDataFolder();
        return user.empty() ? ProgramFolder() : user;
    });
}

const std::string& AppPaths::LanguageFolder() {
    return Remember(languageOnce, languageFolder,
                    [this] { return ProgramFolder() + "Language" + kSeparator; });
}

const std::string& AppPaths::LogFolder() {
    return Remember(logOnce, logFolder, [this] {
        if (!environment.logFolder.empty() && MakeFolder(environment.logFolder)) {
            return AsFolder(environment.logFolder);
        }
        const std::string folder = DataFolder() + "logs-vistrel" + kSeparator;
        return MakeFolder(folder) ? folder : DataFolder();
    });
}

std::string AppPaths::RuleFilePath() {
    return DataFolder() + "Monitor.xml";
}
