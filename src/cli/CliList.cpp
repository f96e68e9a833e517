#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliListener.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionManager.h"

namespace {

constexpr std::chrono::milliseconds kNameWait{2000};

}  // namespace

// list: one snapshot of every TCP connection and TCP/UDP endpoint.
int RunList(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--json", "--services"}, {"--report"}, error)) {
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
            std::fprintf(stderr, "reri-vistrel-cli: cannot write the report %s: no folder %s\n",
                         report.c_str(), folder.c_str());
            return 1;
        }
    }

    ConnectionManager& manager = ConnectionManager::Instance();
    CliNames hosts;
    CliListener listener;
    listener.SetHosts(&hosts);
    manager.SetListener(&listener);
    manager.Refresh();
    manager.SetListener(nullptr);
    // Names that take longer than this stay empty.
    hosts.WaitForNames(kNameWait);
    manager.ForEachEntry([](ConnectionEntry& e) { CliNames::NameLate(e); });

    if (options.Has("--report")) {
        return WriteConnectionsReport(manager, report, services);
    }
    if (json) {
        manager.ForEachEntry([](ConnectionEntry& e) {
            JsonLine line;
            AddEntryFields(line, e);
            WriteLine(line.Text());
        });
        return 0;
    }
    std::vector<std::vector<std::string>> rows = {
        {"Proto", "Local Address", "Remote Address", "State", "PID", "Process", "Country", "Host"}};
    manager.ForEachEntry(
        [&rows, services](ConnectionEntry& e) { rows.push_back(PlainColumns(e, services)); });
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Utf8Width(row[i]));
        }
    }
    for (const auto& row : rows) {
        WriteLine(JoinColumns(row, widths));
    }
    return 0;
}
