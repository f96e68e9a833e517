#include "cli/CliWatchFiles.h"

#include <cstdio>
#include <filesystem>

#include "core/app/Utf8Text.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/rules/CXmlDatabase.h"
#include "platform/AtomicFile.h"

bool LoadWatchRules(const std::string& path, ConnectionManager& manager, bool ignoreDamaged) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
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
        return true;
    }
    rules.LoadRules(manager);
    return true;
}

void ReportLogTrouble(ConnectionLogWriter& log) {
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

MetricsFile::MetricsFile(std::string path, size_t top) : path_(std::move(path)), counts_(top) {
    // Left by a run that was killed while writing.
    platform::RemoveStaleTemporaries(path_);
}

void MetricsFile::Write(std::chrono::steady_clock::duration duration,
                        const ConnectionLogWriter* log) {
    counts_.SetRefreshSeconds(std::chrono::duration<double>(duration).count());
    if (log != nullptr) {
        counts_.SetLogCounts(log->WrittenCount(), log->DroppedCount());
    }
    WriteText(counts_.Render());
}

void MetricsFile::WriteText(const std::string& text) {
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
