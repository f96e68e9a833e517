#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionEntry.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "platform/ConnectionTables.h"
#include "platform/ControlGroups.h"

namespace {

constexpr std::chrono::milliseconds kNameWait{2000};

}  // namespace

// list: one snapshot of every TCP connection and TCP/UDP endpoint. Host names are asked
// for every remote address and waited for at most kNameWait in all; --no-resolve asks
// for none and waits for nothing.
int RunList(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--json", "--services", "--no-resolve", "--force"}, {"--report"},
                       error)) {
        return UsageError(error);
    }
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
        const std::filesystem::path folder = std::filesystem::absolute(report, ec).parent_path();
        if (!ec && !std::filesystem::is_directory(folder, ec)) {
            // The folder as UTF-8 text: a path's own characters are UTF-16 on Windows.
            const std::u8string folderText = folder.u8string();
            std::fprintf(stderr, "reri-vistrel-cli: cannot write the report %s: no folder %s\n",
                         TerminalText(report).c_str(),
                         TerminalText(std::string(folderText.begin(), folderText.end())).c_str());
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
    tables->TakeSnapshot(snapshot);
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
    ConnectionEntry entry;
    const auto forEachEntry = [&](auto&& use) {
        for (size_t k = 0; k < snapshot.tables.size(); ++k) {
            for (const platform::SocketRow& row : snapshot.tables[k]) {
                entry = ConnectionRowFrom(row, static_cast<platform::TableKind>(k));
                pipeline.FillIn(entry);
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
        forEachEntry([&](const ConnectionEntry& e) { AddConnectionsReportRow(table, e, services); });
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
    const std::vector<std::string> header = {"Proto",   "Local Address", "Remote Address",
                                             "State",   "PID",           "Process",
                                             "Country", "Host"};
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
    forEachEntry([&](const ConnectionEntry& e) { keep(PlainColumns(e, services)); });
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
