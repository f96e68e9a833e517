#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliListener.h"
#include "cli/CliNames.h"
#include "cli/CliOutput.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionEntry.h"
#include "platform/ConnectionTables.h"

namespace {

constexpr std::chrono::milliseconds kNameWait{2000};

}  // namespace

// list: one snapshot of every TCP connection and TCP/UDP endpoint. Host names are asked
// for every remote address and waited for at most kNameWait in all; --no-resolve asks
// for none and waits for nothing.
int RunList(const std::vector<std::string>& args) {
    CliArgs options;
    std::string error;
    if (!options.Parse(args, {"--json", "--services", "--no-resolve"}, {}, error)) {
        return UsageError(error);
    }
    if (!options.Positional().empty()) {
        return UsageError("list takes no arguments");
    }
    const bool json = options.Has("--json");
    const bool services = options.Has("--services");
    const bool resolve = !options.Has("--no-resolve");

    CliNames hosts(resolve);
    CliListener listener;
    listener.SetHosts(&hosts);
    // One snapshot needs no connection list with its change tracking: every row is
    // turned into an entry and filled in as the list would announce it, TCP first.
    platform::TableSnapshot snapshot;
    platform::CreateConnectionTables()->TakeSnapshot(snapshot);
    size_t rowCount = 0;
    for (const auto& table : snapshot.tables) {
        rowCount += table.size();
    }
    std::vector<ConnectionEntry> entries;
    entries.reserve(rowCount);
    for (size_t k = 0; k < snapshot.tables.size(); ++k) {
        for (const platform::SocketRow& row : snapshot.tables[k]) {
            entries.push_back(ConnectionRowFrom(row, static_cast<platform::TableKind>(k)));
            listener.OnConnectionAdded(entries.back());
        }
    }
    if (resolve) {
        // Names that take longer than this stay empty.
        hosts.WaitForNames(kNameWait);
        for (ConnectionEntry& e : entries) {
            CliNames::NameLate(e);
        }
    }

    // One write for the whole listing: tens of thousands of flushed lines cost more than
    // reading the tables.
    std::string out;
    if (json) {
        for (const ConnectionEntry& e : entries) {
            JsonLine line;
            AddEntryFields(line, e);
            out += line.Text();
            out += '\n';
        }
        WriteBlock(out);
        return 0;
    }
    std::vector<std::vector<std::string>> rows = {
        {"Proto", "Local Address", "Remote Address", "State", "PID", "Process", "Country", "Host"}};
    rows.reserve(entries.size() + 1);
    for (const ConnectionEntry& e : entries) {
        rows.push_back(PlainColumns(e, services));
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Utf8Width(row[i]));
        }
    }
    for (const auto& row : rows) {
        out += JoinColumns(row, widths);
        out += '\n';
    }
    WriteBlock(out);
    return 0;
}
