#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliListener.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "cli/CliWatchFiles.h"
#include "core/app/AppPaths.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionManager.h"
#include "core/export/ConnectionMetrics.h"
#include "core/export/JournalEvents.h"
#include "core/export/JournalWriter.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "platform/ControlGroups.h"
#include "platform/Journal.h"

namespace {

// Set by SIGINT and SIGTERM; the loop below looks at it between short sleeps.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int) {
    g_stop = 1;
}

constexpr long long kMinInterval = 10;
constexpr long long kMaxInterval = 24LL * 3600 * 1000;
constexpr auto kStopCheck = std::chrono::milliseconds(20);
constexpr long long kMaxMetricsTop = 1000;

using Print = std::function<void(std::string_view, const ConnectionEntry&)>;

// The console's side of rule actions: closes, terminates and starts programs like the
// window does, prints a "message" event for Message, and has no sound.
class CliRuleSide : public SystemRuleSide {
public:
    CliRuleSide(bool json, BlockOutput& out, Print print)
        : json_(json), out_(out), print_(std::move(print)) {}

    void ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) override {
        if (json_) {
            JsonLine line;
            line.Add("event", "message").Add("rule", rule.Name).Add("text", rule.Message);
            AddEntryFields(line, entry);
            out_.Line(line.Text());
        } else {
            print_("message", entry);
            out_.Line("  " + TerminalText(rule.Name) + ": " + TerminalText(rule.Message));
        }
    }

private:
    bool json_;
    BlockOutput& out_;
    Print print_;
};

}  // namespace

// watch: refreshes every interval and prints each event as it is found. The events of one
// refresh go out together, in blocks, when the refresh is done.
int RunWatch(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args,
                       {"--json", "--services", "--log", "--no-resolve", kIgnoreDamagedRules,
                        "--journal", "--no-journal"},
                       {"--interval", "--rules", "--metrics", "--metrics-top", "--journal-socket",
                        "--data-dir", "--log-dir", "--settings"},
                       error)) {
        return UsageError(error);
    }
    if (!options.Positional().empty()) {
        return UsageError("watch takes no arguments");
    }
    for (const char* folder : {"--data-dir", "--log-dir", "--settings"}) {
        if (options.Has(folder) && options.Value(folder).empty()) {
            return UsageError(std::string(folder) + " needs a path");
        }
    }
    // Before anything asks for a folder.
    UseGivenFolders(options.Value("--data-dir"), options.Value("--log-dir"));
    LoadConsoleSettings(options.Value("--settings"));
    long long interval = 1000;
    if (options.Has("--interval") &&
        !ParseBoundedInt(options.Value("--interval"), kMinInterval, kMaxInterval, interval)) {
        return UsageError("--interval needs a whole number of milliseconds from " +
                          std::to_string(kMinInterval) + " to " + std::to_string(kMaxInterval));
    }
    long long metricsTop = static_cast<long long>(ConnectionMetrics::kDefaultTop);
    if (options.Has("--metrics-top") &&
        !ParseBoundedInt(options.Value("--metrics-top"), 1, kMaxMetricsTop, metricsTop)) {
        return UsageError("--metrics-top needs a whole number from 1 to " +
                          std::to_string(kMaxMetricsTop));
    }
    const std::string metricsPath = options.Value("--metrics");
    if (options.Has("--metrics") && metricsPath.empty()) {
        return UsageError("--metrics needs a file name");
    }
    std::optional<MetricsFile> metrics;
    if (!metricsPath.empty()) {
        metrics.emplace(metricsPath, static_cast<size_t>(metricsTop));
    }
    if (options.Has("--journal") && options.Has("--no-journal")) {
        return UsageError("--journal and --no-journal exclude each other");
    }
    // Under systemd, standard output already goes to the journal: send structured entries
    // instead, unless told not to.
    const bool journalOn =
        options.Has("--journal") || options.Has("--journal-socket") ||
        (std::getenv("JOURNAL_STREAM") != nullptr && !options.Has("--no-journal"));
    const bool json = options.Has("--json");
    const bool services = options.Has("--services");
    // The process name of an unknown owner and the log's event texts.
    EnsureLanguageTexts();

    // The program's daily log files, written by the same writer on a thread of its own.
    std::unique_ptr<ConnectionLog> log;
    if (options.Has("--log")) {
        log = std::make_unique<ConnectionLog>(ConnectionLogWriter::ProgramOptions());
        ReportLogTrouble(log->Writer());
        if (!log->Start()) {
            std::fprintf(stderr, "reri-vistrel-cli: %s%s\n", Text(IDS_ERR_LOG_THREAD).c_str(),
                         Text(IDS_ERR_LOG_THREAD_DETAIL).c_str());
        }
        std::fprintf(stderr, "reri-vistrel-cli: data in %s, logging to %s\n",
                     TerminalText(AppPaths::Instance().DataFolder()).c_str(),
                     TerminalText(log->Writer().Folder()).c_str());
    }

    BlockOutput out;
    // Fixed widths, since later rows are not known yet.
    const std::vector<size_t> widths = {7, 5, 24, 24, 11, 7, 15, 7};
    const Print print = [json, services, journalOn, &widths, &out](std::string_view event,
                                                                   const ConnectionEntry& e) {
        if (journalOn) {
            return;  // the journal entries say it
        }
        if (json) {
            JsonLine line;
            line.Add("event", event);
            AddEntryFields(line, e);
            out.Line(line.Text());
            return;
        }
        std::vector<std::string> columns = PlainColumns(e, services);
        columns.insert(columns.begin(), std::string(event));
        out.Line(JoinColumns(columns, widths));
    };
    CliListener view(print);
    CliRuleSide ruleSide(json, out, print);

    ConnectionManager& manager = ConnectionManager::Instance();
    if (options.Has("--rules")) {
        if (!LoadWatchRules(options.Value("--rules"), manager, options.Has(kIgnoreDamagedRules))) {
            return 1;
        }
    }

    g_stop = 0;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // After the handlers: loading the country files takes a moment.
    CliCountries countries;
    std::optional<CliResolver> resolver;
    if (!options.Has("--no-resolve")) {
        resolver.emplace();
    }
    ConnectionPipeline pipeline(&manager);
    pipeline.SetView(&view);
    pipeline.SetRuleSystem(&ruleSide);
    pipeline.SetOwnerFacts(manager.OwnerPidsAvailable());
    pipeline.SetResolver(resolver ? &resolver->Get() : nullptr);
    if (log) {
        pipeline.SetLog(&log->Writer());
    }
    if (metrics) {
        pipeline.AddEvents(&metrics->Counts());
    }
    std::unique_ptr<platform::IJournal> journal;
    std::optional<JournalWriter> journalWriter;
    std::optional<JournalEvents> journalEvents;
    if (journalOn) {
        journal = platform::OpenJournal(options.Value("--journal-socket"));
        if (journal) {
            // Sent from the writer's thread, which waits for a busy journal; what cannot
            // wait is counted and said.
            journalWriter.emplace(
                [&journal](const JournalWriter::Fields& fields) { return journal->Send(fields); });
            journalWriter->SetTroubleHandler([&journalWriter](bool failing,
                                                              const std::string& why) {
                if (failing) {
                    std::fprintf(stderr, "reri-vistrel-cli: journal entries are being lost: %s\n",
                                 TerminalText(why).c_str());
                } else {
                    std::fprintf(stderr,
                                 "reri-vistrel-cli: the journal takes entries again; %llu "
                                 "entries were lost\n",
                                 static_cast<unsigned long long>(journalWriter->DroppedCount()));
                }
            });
            journalEvents.emplace([&journalWriter](const JournalEvents::Fields& fields) {
                return journalWriter->Queue(fields);
            });
        } else {
            const std::string where = options.Has("--journal-socket")
                                          ? options.Value("--journal-socket")
                                          : platform::DefaultJournalSocket();
            std::fprintf(stderr,
                         "reri-vistrel-cli: no journal listens at %s; the events go to "
                         "standard output as JSON lines\n",
                         TerminalText(where).c_str());
            journalEvents.emplace([&out](const JournalEvents::Fields& fields) {
                out.Line(JournalEvents::JsonOf(fields));
                return true;
            });
        }
        pipeline.AddEvents(&*journalEvents);
    }
    while (g_stop == 0 && !countries.Ready()) {
        std::this_thread::sleep_for(kStopCheck);
    }
    if (g_stop == 0) {
        pipeline.SetCountries(&countries.Get());
        pipeline.SetAsns(&countries.Asns());
    }
    const std::unique_ptr<platform::IControlGroups> groups = platform::CreateControlGroups();
    pipeline.SetControlGroups(groups.get());
    manager.Tables().SetForeignNamespaces(true, platform::kForeignNamespaceEvery);
    pipeline.Attach();
    if (!manager.SeesShortConnections()) {
        std::fprintf(stderr, "reri-vistrel-cli: %s. %s\n", Text(IDS_SHORT_CONN_NOTE).c_str(),
                     Text(IDS_SHORT_CONN_TIP).c_str());
    }

    const auto period = std::chrono::milliseconds(interval);
    auto next = std::chrono::steady_clock::now();
    bool starved = false;
    while (g_stop == 0) {
        // A refresh without descriptors would report every connection as closed.
        if (!EnoughDescriptors()) {
            starved = true;
            break;
        }
        const auto started = std::chrono::steady_clock::now();
        manager.Refresh();
        // A gone entry is reported once and dropped, so a connection that comes
        // back with the same endpoints is reported as added again.
        manager.PurgeClosed();
        // Names that arrived since the last refresh: "named" for each entry they fill.
        pipeline.ApplyResolvedNames();
        if (journalEvents) {
            journalEvents->Flush(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        }
        out.Flush();
        if (metrics) {
            if (journalWriter) {
                metrics->Counts().SetJournalCounts(journalWriter->SentCount(),
                                                   journalWriter->DroppedCount());
            }
            metrics->Write(std::chrono::steady_clock::now() - started,
                           log ? &log->Writer() : nullptr);
        }
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) {
            next = now;  // a slow refresh: carry on without catching up
        }
        for (auto t = now; g_stop == 0 && t < next; t = std::chrono::steady_clock::now()) {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kStopCheck, next - t));
        }
    }
    pipeline.Detach();
    out.Flush();
    if (journalWriter) {
        // Every entry still queued reaches the journal before the program ends.
        journalWriter->Stop();
        if (const uint64_t lost = journalWriter->DroppedCount(); lost != 0) {
            std::fprintf(stderr, "reri-vistrel-cli: %llu journal entries were lost\n",
                         static_cast<unsigned long long>(lost));
        }
    }
    if (log) {
        // Every record still queued reaches its file before the program ends.
        log->Stop();
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return starved ? kExitNoDescriptors : 0;
}
