/*
 * Provides the file helpers the watch command uses: it chooses data and log folders from options
 * or the service manager's environment, loads the window's INI settings into the settings store,
 * and loads and checks a rule file. It also sends log-writer trouble to standard error and writes
 * the metrics file. MetricsFile keeps its path and a counts object that the pipeline fills, and
 * each write renders the counts and replaces the whole file. A failure is reported once, when it
 * starts, and recovery once, when it ends.
 */
#include "cli/CliWatchFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/app/AppPaths.h"
#include "core/app/IniSettingsBackend.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/app/Utf8Text.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/rules/CXmlDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/FilePaths.h"
#include "platform/ProcessPaths.h"

namespace {

// The first folder of a service manager's variable (it may list several, ":"-separated).
std::string FolderFromEnvironment(const char* name) {
    // An unset variable yields an empty string. With no ':' in the text, find returns npos and
    // substr keeps the whole text; "a:b" gives "a".
    const char* value = std::getenv(name);
    const std::string text = value != nullptr ? value : "";
    return text.substr(0, text.find(':'));
}

}  // namespace

// A given option overrides the environment, and an empty option falls back to STATE_DIRECTORY or
// LOGS_DIRECTORY.
void UseGivenFolders(const std::string& dataOption, const std::string& logOption) {
    AppPaths::SetProcessFolders(
        dataOption.empty() ? FolderFromEnvironment("STATE_DIRECTORY") : dataOption,
        logOption.empty() ? FolderFromEnvironment("LOGS_DIRECTORY") : logOption);
}

// With no path given, the file looked for is <config home>/<organisation>/<appName>.ini. A missing
// home or missing file silently leaves the defaults, while a given path that cannot be read is
// reported.
void LoadConsoleSettings(const std::string& path) {
    std::string file = path;
    if (file.empty()) {
        const std::string home = platform::UserConfigHome();
        if (home.empty()) {
            return;
        }
        file = home + platform::kPathSeparator + ProductInfo::organisation +
               platform::kPathSeparator + ProductInfo::appName + ".ini";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(platform::PathFromUtf8(file), ec)) {
            return;  // the window never ran here: the defaults
        }
    }
    const std::filesystem::path filePath = platform::PathFromUtf8(file);
    std::ifstream in(filePath, std::ios::binary);
    std::error_code ec;
    // Settings are small; anything larger is not a settings file.
    constexpr std::uintmax_t kMaxSize = 4 << 20;
    // A failed size query makes file_size with an error_code return the largest uintmax_t, which
    // exceeds the limit, so that case is refused too.
    if (!in || !std::filesystem::is_regular_file(filePath, ec) ||
        std::filesystem::file_size(filePath, ec) > kMaxSize) {
        std::fprintf(stderr,
                     "reri-vistrel-cli: cannot read the settings file '%s'; using the "
                     "defaults\n",
                     TerminalText(file).c_str());
        return;
    }
    // The whole file is read as raw bytes.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto backend = std::make_unique<IniSettingsBackend>(text);
    // Skipped lines are only reported; the lines that did parse are still used.
    if (backend->SkippedLines() != 0) {
        std::fprintf(stderr,
                     "reri-vistrel-cli: %zu lines of the settings file '%s' make no "
                     "sense and were skipped\n",
                     backend->SkippedLines(), TerminalText(file).c_str());
    }
    SettingsStore& settings = SettingsStore::Instance();
    // The store takes ownership of the backend, and it must be set before LoadGeneral and
    // LoadVistrel read from it.
    settings.SetBackend(std::move(backend));
    settings.LoadGeneral();
    settings.LoadVistrel();
    std::fprintf(stderr, "reri-vistrel-cli: settings from %s\n", TerminalText(file).c_str());
}

// Returns false only when watch should stop: the file is missing, or it is damaged or has rule
// problems and ignoreDamaged is not set.
bool LoadWatchRules(const std::string& path, ConnectionManager& manager, bool ignoreDamaged) {
    std::error_code ec;
    // An error while checking counts as a missing file.
    if (!std::filesystem::exists(platform::PathFromUtf8(path), ec)) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot read rule file '%s'\n",
                     TerminalText(path).c_str());
        return false;
    }
    CXmlDatabase rules;
    rules.Open(path);
    if (rules.Damaged()) {
        // The rules before an error may have lost a condition: none are used.
        std::fprintf(stderr, "reri-vistrel-cli: rule file '%s' is damaged (%s); no rules %s\n",
                     TerminalText(path).c_str(), TerminalText(rules.Error()).c_str(),
                     ignoreDamaged ? "are applied" : "were loaded");
        if (!ignoreDamaged) {
            std::fprintf(stderr,
                         "reri-vistrel-cli: fix the file, or add %s to watch without "
                         "its rules\n",
                         kIgnoreDamagedRules);
            return false;
        }
        // With ignoreDamaged, a damaged file lets watch go on with no rules loaded.
        return true;
    }
    rules.LoadRules(manager);
    // A rule whose text was not read exactly never acts; the user hears of each one.
    for (const std::string& problem : rules.RuleProblems()) {
        std::fprintf(stderr, "reri-vistrel-cli: rule file '%s': %s\n", TerminalText(path).c_str(),
                     TerminalText(problem).c_str());
    }
    // The rules are already in the manager at this point. With ignoreDamaged the run goes on with
    // them loaded, and those with problems are counted only in the messages above.
    if (!rules.RuleProblems().empty() && !ignoreDamaged) {
        std::fprintf(stderr,
                     "reri-vistrel-cli: fix the rules named above, or add %s to watch with "
                     "them disabled\n",
                     kIgnoreDamagedRules);
        return false;
    }
    return true;
}

void ReportLogTrouble(ConnectionLogWriter& log) {
    // The handler captures the writer by reference, so it must not be called after the writer is
    // gone. Recovery reports the writer's total dropped count.
    log.SetTroubleHandler([&log](bool failing, const std::string& why) {
        if (failing) {
            std::fprintf(stderr, "reri-vistrel-cli: log lines are being lost: %s\n",
                         TerminalText(why).c_str());
        } else {
            std::fprintf(stderr,
                         "reri-vistrel-cli: logging works again; %llu log lines were lost\n",
                         static_cast<unsigned long long>(log.DroppedCount()));
        }
    });
}

// The counts object is built with the top size, and the pipeline fills it through Counts().
MetricsFile::MetricsFile(std::string path, size_t top) : path_(std::move(path)), counts_(top) {
    // Left by a run that was killed while writing.
    platform::RemoveStaleTemporaries(path_);
}

void MetricsFile::Write(std::chrono::steady_clock::duration duration,
                        const ConnectionLogWriter* log) {
    // The refresh time is stored in seconds, and log counts only when a log writer is given.
    counts_.SetRefreshSeconds(std::chrono::duration<double>(duration).count());
    if (log != nullptr) {
        counts_.SetLogCounts(log->WrittenCount(), log->DroppedCount());
    }
    WriteText(counts_.Render());
}

void MetricsFile::WriteText(const std::string& text) {
    // failing_ keeps the messages to changes of state: fail, fail, succeed prints one error and
    // then one recovery message.
    const int error = platform::ReplaceFile(path_, text);
    if (error != 0 && !failing_) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot write the metrics file '%s': %s\n",
                     TerminalText(path_).c_str(), TerminalText(platform::ErrorText(error)).c_str());
    } else if (error == 0 && failing_) {
        std::fprintf(stderr, "reri-vistrel-cli: the metrics file '%s' is written again\n",
                     TerminalText(path_).c_str());
    }
    failing_ = error != 0;
}
