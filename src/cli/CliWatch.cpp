#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliListener.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "cli/CliWatchFiles.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionManager.h"
#include "core/rules/CXmlDatabase.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "cli/CliReport.h"
#include "core/app/CQuorException.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/resolve/CQuorThread.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"

namespace {

// Set by SIGINT and SIGTERM; the loop below looks at it between short sleeps.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int) {
    g_stop = 1;
}

constexpr long long kMinInterval = 10;
constexpr long long kMaxInterval = 24LL * 3600 * 1000;
constexpr auto kStopCheck = std::chrono::milliseconds(20);

// The console's side of rule actions: closes, terminates and starts programs like the
// window does, prints a "message" event for Message, and has no sound.
class CliRuleSide : public SystemRuleSide {
public:
    CliRuleSide(bool json, std::function<void(std::string_view, const ConnectionEntry&)> print)
        : json_(json), print_(std::move(print)) {}

    void ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) override {
        if (json_) {
            JsonLine line;
            line.Add("event", "message").Add("rule", rule.Name).Add("text", rule.Message);
            AddEntryFields(line, entry);
            WriteLine(line.Text());
        } else {
            print_("message", entry);
            WriteLine("  " + TerminalText(rule.Name) + ": " + TerminalText(rule.Message));
        }
    }

private:
    bool json_;
    std::function<void(std::string_view, const ConnectionEntry&)> print_;
};

}  // namespace

// watch: refreshes every interval and prints each event as it is found.
int RunWatch(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--json", "--services", "--log", kIgnoreDamagedRules},
                       {"--interval", "--rules"}, error)) {
        return UsageError(error);
    }
    if (!options.Positional().empty()) {
        return UsageError("watch takes no arguments");
    }
    long long interval = 1000;
    if (options.Has("--interval") &&
        !ParseBoundedInt(options.Value("--interval"), kMinInterval, kMaxInterval, interval)) {
        return UsageError("--interval needs a whole number of milliseconds from " +
                          std::to_string(kMinInterval) + " to " + std::to_string(kMaxInterval));
    }
    const bool json = options.Has("--json");
    const bool services = options.Has("--services");

    // The program's daily log files, written by the same writer on a thread of its own.
    std::unique_ptr<ConnectionLogWriter> log;
    CQuorThread logThread;
    if (options.Has("--log")) {
        EnsureLanguageTexts();
        log = std::make_unique<ConnectionLogWriter>(ConnectionLogWriter::ProgramOptions());
        ReportLogTrouble(*log);
        try {
            logThread.Start(*log);
        } catch (const CQuorException&) {
            std::fprintf(stderr, "reri-vistrel-cli: %s%s\n", Text(110).c_str(), Text(109).c_str());
        }
        std::fprintf(stderr, "reri-vistrel-cli: logging to %s\n", log->Folder().c_str());
    }

    // Fixed widths, since later rows are not known yet.
    const std::vector<size_t> widths = {7, 5, 24, 24, 11, 7, 15, 7};
    const auto print = [json, services, &widths, &log](std::string_view event,
                                                        const ConnectionEntry& e) {
        if (log) {
            const int64_t now = std::time(nullptr);
            if (event == "added") {
                log->Queue(e, LogRecord::kAdded, now);
            } else if (event == "changed") {
                log->Queue(e, LogRecord::kChanged, now);
            } else if (event == "closed") {
                log->Queue(e, LogRecord::kClosed, now);
            }
        }
        if (json) {
            JsonLine line;
            line.Add("event", event);
            AddEntryFields(line, e);
            WriteLine(line.Text());
            return;
        }
        std::vector<std::string> columns = PlainColumns(e, services);
        columns.insert(columns.begin(), std::string(event));
        WriteLine(JoinColumns(columns, widths));
    };
    CliListener listener(print);

    ConnectionManager& manager = ConnectionManager::Instance();
    CliRuleSide ruleSide(json, print);
    if (options.Has("--rules")) {
        if (!LoadWatchRules(options.Value("--rules"), manager, options.Has(kIgnoreDamagedRules))) {
            return 1;
        }
        listener.SetRules(&manager, &ruleSide);
    }

    g_stop = 0;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // After the handlers: loading the country files takes a moment.
    CliNames hosts;
    listener.SetHosts(&hosts);

    manager.SetListener(&listener);
    const auto period = std::chrono::milliseconds(interval);
    auto next = std::chrono::steady_clock::now();
    while (g_stop == 0 && !hosts.Ready()) {
        std::this_thread::sleep_for(kStopCheck);
    }
    bool starved = false;
    while (g_stop == 0) {
        // A refresh without descriptors would report every connection as closed.
        if (!EnoughDescriptors()) {
            starved = true;
            break;
        }
        listener.ForgetProcesses();
        manager.Refresh();
        // A gone entry is reported once and dropped, so a connection that comes
        // back with the same endpoints is reported as added again.
        manager.PurgeClosed();
        // A name that arrived since the last refresh: "named" for each entry it fills.
        if (!hosts.TakeResolved().empty()) {
            manager.ForEachEntry([&print, &listener](ConnectionEntry& e) {
                if (CliNames::NameLate(e) && listener.Renamed(e)) {
                    print("named", e);
                }
            });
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
    manager.SetListener(nullptr);
    if (log) {
        // Every record still queued reaches its file before the program ends.
        log->Stop();
        logThread.Wait(std::chrono::seconds(30));
        log->Flush();
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return starved ? kExitNoDescriptors : 0;
}
