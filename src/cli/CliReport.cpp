/*
 * Builds the connections report written by list --report. The English language texts are loaded
 * once, so the Text lookups for headings and cells resolve. ConnectionsReportColumns gives the
 * heading and width of each column. AddConnectionsReportRow appends one row per entry, with cells
 * in the same order. ReportPathAllowed is checked before the listing, and WriteConnectionsReport
 * saves the table with the current local time and reports the outcome on standard error.
 */
#include "cli/CliReport.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/app/AppPaths.h"
#include "core/app/Utf8Text.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/engine/TrafficText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/LogTime.h"
#include "platform/FilePaths.h"

void EnsureLanguageTexts() {
    // The function-local static means the file is read at most once per process, whichever caller
    // comes first. A failed load is ignored.
    static const bool loaded =
        LoadLanguageFile(AppPaths::Instance().LanguageFolder() + "English.rc");
    (void)loaded;
}

ReportTable ConnectionsReportColumns() {
    EnsureLanguageTexts();
    ReportTable table;
    const struct {
        int text;
        int width;
    } columns[] = {{180, 28},  {350, 80}, {351, 50}, {352, 100}, {353, 50}, {354, 72},
                   {355, 100}, {176, 80}, {755, 45}, {852, 100}, {854, 50}, {853, 120},
                   {863, 60},  {864, 60}, {865, 64}, {866, 64},  {867, 50}, {868, 40}};
    // Each row added by AddConnectionsReportRow must have exactly one cell per entry here, in this
    // order: 18 in all.
    for (const auto& c : columns) {
        table.columns.push_back({Text(c.text), c.width});
    }
    return table;
}

void AddConnectionsReportRow(ReportTable& table, const ConnectionEntry& e, bool services) {
    // A failed remote name shows the numeric address instead. The "not available" text fills the
    // remote, port and PID cells where there is nothing to show.
    const std::string notAvailable = Text(IDS_NOT_AVAILABLE);
    const bool tcp = e.IsTcp();
    const bool noRemote = e.state == 2 || e.state == 0;  // LISTEN, or gone
    table.rows.push_back({
        std::string(ProtocolText(e.protocol)),
        AddressText(e.localAddr),
        PortText(e.localPort, tcp, services),
        noRemote ? notAvailable : (e.hostName.empty() ? AddressText(e.remoteAddr) : e.hostName),
        noRemote ? notAvailable : PortText(e.remotePort, tcp, services),
        std::string(StateText(e.state)),
        e.processName,
        e.countryName,
        e.pid == platform::kUnknownPid ? notAvailable : PidText(e.pid),
        CgroupUnitTable::Instance().Get(e.unit).Text(),
        e.asn == 0 ? std::string() : std::to_string(e.asn),
        std::string(e.org),
        TrafficColumnText(e.traffic, TrafficColumn::kSent),
        TrafficColumnText(e.traffic, TrafficColumn::kReceived),
        TrafficColumnText(e.traffic, TrafficColumn::kSendRate),
        TrafficColumnText(e.traffic, TrafficColumn::kReceiveRate),
        TrafficColumnText(e.traffic, TrafficColumn::kRtt),
        TrafficColumnText(e.traffic, TrafficColumn::kRetransmits),
    });
}

bool ReportPathAllowed(const std::string& path, bool force) {
    std::error_code ec;
    // symlink_status does not follow a link, so the link itself is detected. A path that does not
    // exist passes, and writing reports any later failure.
    const auto status = std::filesystem::symlink_status(platform::PathFromUtf8(path), ec);
    const char* why = nullptr;
    // A link is refused unless --force is given. An existing non-regular file, such as a folder,
    // is refused even with --force.
    if (std::filesystem::is_symlink(status)) {
        why = force ? nullptr
                    : "it is a symbolic link (add --force to write to the file it leads to)";
    } else if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        why = "it is not a regular file";
    }
    if (why != nullptr) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot write the report %s: %s\n",
                     TerminalText(path).c_str(), why);
        return false;
    }
    return true;
}

int WriteConnectionsReport(const ReportTable& table, const std::string& path) {
    ReportWriter writer;
    writer.title = Text(IDS_REPORT_CONNECTIONS);
    std::string error;
    // The report is stamped with the local time at the moment of writing.
    if (!writer.SaveListReport(table, path, LocalTimeOf(std::time(nullptr)), error)) {
        std::fprintf(stderr, "reri-vistrel-cli: cannot write the report %s: %s\n", path.c_str(),
                     error.c_str());
        return 1;
    }
    // Success is reported on standard error, keeping standard output free of anything but
    // listings.
    std::fprintf(stderr, "reri-vistrel-cli: report of %zu rows written to %s\n", table.rows.size(),
                 path.c_str());
    return 0;
}
