/*
 * Implements the stats command by reading the IP stack's protocol counters through the platform
 * source into StatsCounters, each read stamped with a steady-clock time. The counters are printed
 * as one plain table per page, as one JSON line per row, or into a metrics file when --metrics is
 * given. Without --interval it reads and prints once, without rates. With it, the loop sleeps in
 * short steps until each deadline, then rereads and prints values with rates. It stops after
 * --count rounds or on SIGINT/SIGTERM, and the stop flag is the only state the handlers share with
 * the loop.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/CliWatchFiles.h"
#include "core/app/AppPaths.h"
#include "core/app/JsonLine.h"
#include "core/app/Utf8Text.h"
#include "core/export/StatsMetrics.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/stats/StatsCounters.h"
#include "platform/ProtocolStatistics.h"

namespace {

// Written only by the signal handlers and read by the loop; volatile sig_atomic_t is the type the
// C standard lets a handler write. It is reset to 0 before the handlers are installed.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStatsStopSignal(int) {
    g_stop = 1;
}

// Interval bounds in milliseconds: from 10 ms to 86,400,000 ms, which is one day.
constexpr long long kMinInterval = 10;
constexpr long long kMaxInterval = 24LL * 3600 * 1000;
// The longest single sleep, so a stop signal is noticed within about 20 ms even with a long
// interval.
constexpr auto kStopCheck = std::chrono::milliseconds(20);

// Seconds on the steady clock as a double. Its epoch is unspecified, so only differences between
// two calls mean anything, which is what rates need.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The value keys of a page's cells in JSON.
const char* CellKey(StatsPage page, int cell) {
    // ICMP cells are the two directions, and every other page's two cells are the IPv4 and IPv6
    // families.
    if (page == StatsPage::Icmp) {
        return cell == 0 ? "in" : "out";
    }
    return cell == 0 ? "v4" : "v6";
}

// Rows are walked over the whole StatsRows span, so the position i in that span is the row index
// that counters.Value, ValueText and Rate expect.
void PrintJson(const StatsCounters& counters, bool rates) {
    const std::span<const StatsRow> rows = StatsRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const StatsRow& row = rows[i];
        JsonLine line;
        line.Add("page", StatsPageName(row.page));
        if (row.page == StatsPage::Icmp) {
            line.Add("block", row.block == 0 ? "v4" : "v6");
        }
        line.Add("row", int64_t{row.number}).Add("name", Text(row.nameText));
        for (int c = 0; c < StatsCounters::kCells; ++c) {
            // A cell with no counter pointer gets no key at all. A cell whose counter exists but
            // has no value is written as null below.
            if ((c == 0 ? row.first : row.second) == nullptr) {
                continue;  // the system keeps one counter for both families
            }
            const std::string key = CellKey(row.page, c);
            const std::optional<uint64_t> value = counters.Value(i, c);
            if (!value) {
                line.AddNull(key);
            } else if (StatsKindIsText(row.kind) ||
                       (row.kind == StatsKind::MaxConn && static_cast<int64_t>(*value) == -1)) {
                // Text kinds are written as the counter's own text, and so is a MaxConn whose
                // stored bits read as -1 when signed (all bits of the uint64 set).
                line.Add(key, counters.ValueText(i, c));
            } else if (row.kind == StatsKind::MaxConn) {
                // Other MaxConn values are written signed. Every remaining kind is written
                // unsigned, so counters above the int64 range keep their value.
                line.Add(key, static_cast<int64_t>(*value));
            } else {
                line.AddUnsigned(key, *value);
            }
            // The rate key is the value key plus "_rate", for example "v6_rate". It appears only
            // when rates were asked for and the kind has a rate, and is null when the counters
            // give none.
            if (rates && StatsKindHasRate(row.kind)) {
                const std::optional<double> rate = counters.Rate(i, c);
                if (rate) {
                    line.AddReal(key + "_rate", *rate);
                } else {
                    line.AddNull(key + "_rate");
                }
            }
        }
        WriteLine(line.Text());
    }
}

// Headers of a page's value columns, as the page shows them.
std::vector<std::string> ValueHeaders(StatsPage page) {
    // The number of headers decides how many value cells PrintPlain prints for each row: one for
    // TCP and two for the other pages.
    switch (page) {
        case StatsPage::Tcp:
            return {Text(IDS_STAT_COL_VALUE)};
        case StatsPage::Udp:
            return {"UDPv4", "UDPv6"};
        case StatsPage::Ip:
            return {"IPv4", "IPv6"};
        case StatsPage::Icmp:
            return {Text(IDS_ICMP_COL_IN), Text(IDS_ICMP_COL_OUT)};
    }
    // Reached only for a value outside the enum; the page's rows then show only number and name.
    return {};
}

void PrintPlain(const StatsCounters& counters, bool rates) {
    // The name width is the widest name across all pages, so every page's table has the same name
    // column.
    size_t nameWidth = 0;
    for (const StatsRow& row : StatsRows()) {
        nameWidth = std::max(nameWidth, TerminalText(Text(row.nameText)).size());
    }
    const std::span<const StatsRow> all = StatsRows();
    for (int p = 0; p < kStatsPageCount; ++p) {
        const auto page = static_cast<StatsPage>(p);
        const std::vector<std::string> values = ValueHeaders(page);
        std::vector<std::string> header = {Text(IDS_STAT_COL_NUMBER), Text(IDS_STAT_COL_NAME)};
        // Number column 4, each value 16, and each rate 12 wide. For example, the IP page with
        // rates has the columns number, name, IPv4, IPv4/s, IPv6 and IPv6/s with widths 4,
        // nameWidth, 16, 12, 16 and 12.
        std::vector<size_t> widths = {4, nameWidth};
        for (const std::string& v : values) {
            header.push_back(v);
            widths.push_back(16);
            if (rates) {
                header.push_back(v + "/s");
                widths.push_back(12);
            }
        }
        WriteLine(TerminalText(Text(StatsPageTitleText(page))));
        WriteLine(JoinColumns(header, widths));
        // Starting at -1 makes the first ICMP row print its block heading. A new heading follows
        // at each change of block.
        int block = -1;
        for (const StatsRow& row : StatsRowsOf(page)) {
            if (page == StatsPage::Icmp && row.block != block) {
                block = row.block;
                WriteLine(JoinColumns({"", block == 0 ? "ICMPv4" : "ICMPv6"}, widths));
            }
            // The row's index into StatsRows is its distance from the start of that array, which
            // holds only while StatsRowsOf returns rows of the same array.
            const auto i = static_cast<size_t>(&row - all.data());
            std::vector<std::string> columns = {std::to_string(row.number),
                                                TerminalText(Text(row.nameText))};
            // Only as many cells as the page has headers, so TCP rows show cell 0 alone.
            for (size_t c = 0; c < values.size(); ++c) {
                columns.push_back(counters.ValueText(i, static_cast<int>(c)));
                if (rates) {
                    columns.push_back(counters.RateText(i, static_cast<int>(c)));
                }
            }
            WriteLine(JoinColumns(columns, widths));
        }
        WriteLine("");
    }
}

}  // namespace

// stats: the protocol counters of the IP stack, once, or with their rates every interval.
int RunStats(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    // --json is a flag, while --interval, --count and --metrics take values.
    if (!options.Parse(args, {"--json"}, {"--interval", "--count", "--metrics"}, error)) {
        return UsageError(error);
    }
    if (!options.Positional().empty()) {
        return UsageError("stats takes no arguments");
    }
    // An interval of 0 means a single read and print.
    long long interval = 0;
    if (options.Has("--interval") &&
        !ParseBoundedInt(options.Value("--interval"), kMinInterval, kMaxInterval, interval)) {
        return UsageError("--interval needs a whole number of milliseconds from " +
                          std::to_string(kMinInterval) + " to " + std::to_string(kMaxInterval));
    }
    long long count = 0;  // 0: until interrupted
    if (options.Has("--count")) {
        // --count is checked after --interval has been parsed, since it only makes sense with
        // repeated rounds; it takes 1 to 1,000,000,000.
        if (interval == 0) {
            return UsageError("--count needs --interval");
        }
        if (!ParseBoundedInt(options.Value("--count"), 1, 1000000000, count)) {
            return UsageError("--count needs a whole number from 1");
        }
    }
    // The language file must load before any Text call builds headers or names; without it the
    // command exits with status 1.
    const std::string language = AppPaths::Instance().LanguageFolder() + "English.rc";
    if (!LoadLanguageFile(language)) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot read the language file %s\n",
                     language.c_str());
        return 1;
    }
    if (options.Has("--metrics") && options.Value("--metrics").empty()) {
        return UsageError("--metrics needs a file name");
    }
    const bool json = options.Has("--json");
    // With --metrics the counters go to the file instead of standard output.
    std::optional<MetricsFile> metrics;
    if (options.Has("--metrics")) {
        // Stats has no --metrics-top, so the metrics file uses the default top size.
        metrics.emplace(options.Value("--metrics"), ConnectionMetrics::kDefaultTop);
    }
    // With a metrics file, every round replaces its contents and nothing goes to standard output.
    // The rates argument then has no effect.
    const auto print = [json, &metrics](const StatsCounters& counters, bool rates) {
        if (metrics) {
            metrics->WriteText(ConnectionMetrics::RenderCounters(StatsMetricCounters(counters)));
        } else {
            json ? PrintJson(counters, rates) : PrintPlain(counters, rates);
        }
    };

    std::unique_ptr<platform::IProtocolStatistics> source = platform::CreateProtocolStatistics();
    platform::CounterSnapshot snapshot;
    StatsCounters counters;
    // The first read gives the values that the one-shot print shows without rates, and it is the
    // starting point for the rates of the first round.
    source->Read(snapshot);
    counters.Update(snapshot, Now());
    if (interval == 0) {
        print(counters, false);
        return 0;
    }

    // The handlers are installed only for the repeating case and restored to the default before
    // returning.
    g_stop = 0;
    std::signal(SIGINT, OnStatsStopSignal);
    std::signal(SIGTERM, OnStatsStopSignal);
    const auto period = std::chrono::milliseconds(interval);
    // The first deadline is one period after the initial read, so the first printed rates cover a
    // whole period.
    auto next = std::chrono::steady_clock::now();
    for (long long round = 0; g_stop == 0 && (count == 0 || round < count); ++round) {
        next += period;
        // Sleeps at most 20 ms at a time until the deadline. With a 1000 ms interval that is about
        // 50 sleeps, each followed by a look at the stop flag.
        for (auto t = std::chrono::steady_clock::now(); g_stop == 0 && t < next;
             t = std::chrono::steady_clock::now()) {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kStopCheck, next - t));
        }
        // A stop during the wait ends the command without another read or print.
        if (g_stop != 0) {
            break;
        }
        source->Read(snapshot);
        counters.Update(snapshot, Now());
        print(counters, true);
        const auto now = std::chrono::steady_clock::now();
        // If a round overran, for example 30 ms of work with a 10 ms interval, the next deadline
        // starts from now. Rounds are then not run back to back to make up the lost time.
        if (next < now) {
            next = now;  // a slow round: carry on without catching up
        }
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}
