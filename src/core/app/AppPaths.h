#pragma once

#include <mutex>
#include <string>

// The program's folders and fixed files, as UTF-8 texts. Every folder text is written with
// the system's separator (a backslash on Windows, "/" elsewhere) and ends with it, so a file name
// appended to it makes the file's path. Each value is computed on first use (creating the
// folder where needed) and then kept for the run.
class AppPaths {
public:
    // What the folders are derived from; the process's own values come from the platform.
    struct Environment {
        std::string executablePath;  // full path of the running program; empty when unknown
        std::string
            userDataHome;  // the user's data folder, e.g. ~/.local/share; empty when unknown
        std::string installedDataFolder = "/usr/share/reri-vistrel/";  // last resort
        // Folders given by whoever started the program (a service's state and log
        // folders); empty: derived as below.
        std::string dataFolder = {};
        std::string logFolder = {};
    };

    explicit AppPaths(Environment environment);
    AppPaths(const AppPaths&) = delete;
    AppPaths& operator=(const AppPaths&) = delete;

    // The running program's paths.
    static AppPaths& Instance();
    static Environment ProcessEnvironment();
    // Gives the running program's data and log folders (empty: derived); only before
    // Instance() is first used, else false and nothing changes.
    static bool SetProcessFolders(std::string dataFolder, std::string logFolder);

    // The executable's folder when it holds "Language" (running from the build tree or an
    // unpacked folder); else <prefix>/share/reri-vistrel/ with <prefix> the parent of the
    // executable's folder, when that exists; else the installed data folder.
    const std::string& ProgramFolder();
    // The given data folder (created); else UserDataFolder(), or ProgramFolder() when that
    // cannot be made.
    const std::string& DataFolder();
    // The user's data home followed by "Reri Vistrel", created; empty when it cannot be made.
    const std::string& UserDataFolder();
    // ProgramFolder() + "Language" and the separator (not created).
    const std::string& LanguageFolder();
    // The given log folder (created); else DataFolder() + "logs-vistrel", created;
    // DataFolder() when it cannot be made.
    const std::string& LogFolder();
    // DataFolder() + "Monitor.xml".
    std::string RuleFilePath();

    const std::string& ExecutablePath() const { return environment.executablePath; }

private:
    template <typename Compute>
    const std::string& Remember(std::once_flag& once, std::string& value, Compute compute);

    Environment environment;
    std::once_flag programOnce, userDataOnce, dataOnce, languageOnce, logOnce;
    std::string programFolder, userDataFolder, dataFolder, languageFolder, logFolder;
};
