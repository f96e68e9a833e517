#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/TrafficText.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "platform/ConnectionTables.h"
#include "platform/ControlGroups.h"
#include "platform/FilePaths.h"

namespace {

constexpr std::chrono::milliseconds kNameWait{2000};
// What rates are measured over: the counters of two snapshots this far apart.
constexpr std::chrono::milliseconds kRateInterval{1000};

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The socket a row is on, unique among the rows of its table kind (0: none known).
uint64_t SocketKey(size_t kind, const platform::SocketRow& row) {
    const uint64_t id = row.cookie != 0 ? row.cookie : row.inode;
    return id == 0 ? 0 : (id << 2) ^ kind;
}

// The sort key of a row for `list --sort`: the larger, the earlier; rows without the value
// after all others.
double SortValue(const ConnectionTraffic& traffic, const std::string& field) {
    if (field == "sent") {
        return TrafficColumnValue(traffic, TrafficColumn::kSent);
    }
    if (field == "received") {
        return TrafficColumnValue(traffic, TrafficColumn::kReceived);
    }
    return traffic.RatesKnown() ? double{traffic.sendRate} + double{traffic.receiveRate} : -1;
}

}  // namespace

// list: one snapshot of every TCP connection and TCP/UDP endpoint. Host names are asked
// for every remote address and waited for at most kNameWait in all; --no-resolve asks
// for none and waits for nothing.
int RunList(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args,
                       {"--json", "--services", "--no-resolve", "--force", "--traffic", "--rates"},
                       {"--report", "--sort"}, error)) {
        return UsageError(error);
    }
    const std::string sort = options.Value("--sort");
    if (options.Has("--sort") && sort != "sent" && sort != "received" && sort != "rate") {
        return UsageError("--sort takes sent, received or rate");
    }
    const bool rates = options.Has("--rates") || sort == "rate";
    const bool trafficColumns = options.Has("--traffic");
    if (!options.Positional().empty()) {
        return UsageError("list takes no arguments");
    }
    const bool json = options.Has("--json");
    const bool services = options.Has("--services");
    const std::string report = options.Value("--report");
    if (options.Has("--report")) {
        if (report.empty()) {
            return UsageError("--report needs a file name");
        }
        // Said before the (possibly long) listing rather than after it; writing the
        // file reports any other failure.
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::absolute(platform::PathFromUtf8(report), ec).parent_path();
        if (!ec && !std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "reri-vistrel-cli: cannot write the report %s: no folder %s\n",
                         TerminalText(report).c_str(),
                         TerminalText(platform::Utf8FromPath(folder)).c_str());
            return 1;
        }
        if (!ReportPathAllowed(report, options.Has("--force"))) {
            return 1;
        }
    }
    const bool resolve = !options.Has("--no-resolve");
    // The process name of an unknown owner.
    EnsureLanguageTexts();

    CliCountries countries;
    std::optional<CliResolver> resolver;
    if (resolve) {
        resolver.emplace();
    }
    platform::TableSnapshot snapshot;
    const std::unique_ptr<platform::IConnectionTables> tables = platform::CreateConnectionTables();
    tables->SetForeignNamespaces(true, 1);
    // Rates are the change of each socket's counters between two snapshots.
    std::unordered_map<uint64_t, platform::SocketTraffic> before;
    int64_t beforeAt = 0;
    if (rates) {
        platform::TableSnapshot first;
        tables->TakeSnapshot(first);
        beforeAt = SteadyNs();
        for (size_t k = 0; k < first.tables.size(); ++k) {
            for (const platform::SocketRow& row : first.tables[k]) {
                if (const uint64_t key = SocketKey(k, row); key != 0) {
                    before.emplace(key, row.traffic);
                }
            }
        }
        std::this_thread::sleep_for(kRateInterval);
    }
    tables->TakeSnapshot(snapshot);
    const int64_t elapsedNs = rates ? SteadyNs() - beforeAt : 0;
    // One snapshot needs no connection list with its change tracking: each row is turned
    // into an entry and filled in by the pipeline as a new connection would be, TCP first.
    // The entry is made again for every pass instead of kept: holding tens of thousands of
    // entries and their columns costs more in fresh memory than filling them from the
    // caches.
    ConnectionPipeline pipeline(nullptr);
    pipeline.SetOwnerFacts(tables->OwnerPidsAvailable());
    pipeline.SetCountries(&countries.Get());
    pipeline.SetAsns(&countries.Asns());
    const std::unique_ptr<platform::IControlGroups> groups = platform::CreateControlGroups();
    pipeline.SetControlGroups(groups.get());
    pipeline.SetResolver(resolver ? &resolver->Get() : nullptr);
    pipeline.Attach();
    size_t rowCount = 0;
    for (const auto& table : snapshot.tables) {
        rowCount += table.size();
    }
    const auto trafficOf = [&](size_t k, const platform::SocketRow& row) {
        ConnectionTraffic traffic;
        const auto it = before.find(SocketKey(k, row));
        if (it != before.end()) {
            traffic.counters = it->second;
            traffic.Update(row.traffic, elapsedNs);
        } else {
            traffic.counters = row.traffic;
        }
        return traffic;
    };
    // The rows in the order they are listed: the tables' own, or the sort's.
    std::vector<std::pair<uint32_t, uint32_t>> order;  // table, row
    if (!sort.empty()) {
        std::vector<double> values;
        order.reserve(rowCount);
        values.reserve(rowCount);
        for (size_t k = 0; k < snapshot.tables.size(); ++k) {
            for (size_t i = 0; i < snapshot.tables[k].size(); ++i) {
                order.emplace_back(static_cast<uint32_t>(k), static_cast<uint32_t>(i));
                values.push_back(SortValue(trafficOf(k, snapshot.tables[k][i]), sort));
            }
        }
        std::vector<size_t> byValue(order.size());
        for (size_t i = 0; i < byValue.size(); ++i) {
            byValue[i] = i;
        }
        std::stable_sort(byValue.begin(), byValue.end(),
                         [&values](size_t a, size_t b) { return values[a] > values[b]; });
        std::vector<std::pair<uint32_t, uint32_t>> sorted;
        sorted.reserve(order.size());
        for (size_t i : byValue) {
            sorted.push_back(order[i]);
        }
        order = std::move(sorted);
    }
    ConnectionEntry entry;
    const auto make = [&](size_t k, const platform::SocketRow& row) {
        entry = ConnectionRowFrom(row, static_cast<platform::TableKind>(k));
        if (rates) {
            entry.traffic = trafficOf(k, row);
        }
        pipeline.FillIn(entry);
    };
    const auto forEachEntry = [&](auto&& use) {
        if (!order.empty()) {
            for (const auto& [k, i] : order) {
                make(k, snapshot.tables[k][i]);
                use(entry);
            }
            return;
        }
        for (size_t k = 0; k < snapshot.tables.size(); ++k) {
            for (const platform::SocketRow& row : snapshot.tables[k]) {
                make(k, row);
                use(entry);
            }
        }
    };
    if (resolve) {
        // Asks for every name, then waits; names that take longer stay empty.
        forEachEntry([](const ConnectionEntry&) {});
        pipeline.WaitForNames(kNameWait);
    }

    if (options.Has("--report")) {
        ReportTable table = ConnectionsReportColumns();
        table.rows.reserve(rowCount);
        forEachEntry(
            [&](const ConnectionEntry& e) { AddConnectionsReportRow(table, e, services); });
        return WriteConnectionsReport(table, report);
    }
    // The listing goes out in blocks through one buffer: tens of thousands of flushed
    // lines cost more than reading the tables, and one block of the whole listing would
    // take fresh memory (a page fault) for every 4 KiB of it.
    BlockOutput out;
    if (json) {
        forEachEntry([&](const ConnectionEntry& e) {
            JsonLine line;
            AddEntryFields(line, e);
            out.Line(line.Text());
        });
        return 0;
    }
    std::vector<std::string> header = {"Proto", "Local Address", "Remote Address", "State",
                                       "PID",   "Process",       "Country",        "Host"};
    if (trafficColumns) {
        // Before the host, the one column of unbounded width.
        header.insert(header.end() - 1, {"Sent", "Received", "Send Rate", "Receive Rate"});
    }
    // The columns of every row are made once and kept one after another, each ended by a
    // NUL (no column holds one: outside texts have their control characters replaced),
    // then laid out when the widest of each column is known.
    std::vector<size_t> widths(header.size(), 0);
    std::string cells;
    cells.reserve(rowCount * 96);
    const auto keep = [&](const std::vector<std::string>& columns) {
        for (size_t i = 0; i < columns.size(); ++i) {
            widths[i] = std::max(widths[i], Utf8Width(columns[i]));
            const size_t at = cells.size();
            cells += columns[i];
            std::replace(cells.begin() + static_cast<std::ptrdiff_t>(at), cells.end(), '\0', '?');
            cells += '\0';
        }
    };
    keep(header);
    forEachEntry([&](const ConnectionEntry& e) {
        std::vector<std::string> columns = PlainColumns(e, services);
        if (trafficColumns) {
            const std::vector<std::string> traffic = TrafficColumns(e.traffic);
            columns.insert(columns.end() - 1, traffic.begin(), traffic.end());
        }
        keep(columns);
    });
    const std::string_view all = cells;
    size_t column = 0;
    std::string pad;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        const std::string_view cell = all.substr(at, end - at);
        at = end + 1;
        if (column > 0) {
            out.Add("  ");
        }
        out.Add(cell);
        if (++column < header.size()) {
            pad.assign(widths[column - 1] - std::min(widths[column - 1], Utf8Width(cell)), ' ');
            out.Add(pad);
        } else {
            out.Add("\n");
            column = 0;
        }
    }
    return 0;
}
