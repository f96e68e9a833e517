#pragma once

#include <string>

#include "core/logging/ReportWriter.h"

class ConnectionEntry;

// Loads the default language file, for texts (column titles, log events) that the
// console writes into files; once per run.
void EnsureLanguageTexts();

// The connections report as the program's connections list shows it: its columns with
// their titles and widths, then unit, AS number, organisation and the traffic columns; rows are
// added one per entry in list order.
ReportTable ConnectionsReportColumns();
void AddConnectionsReportRow(ReportTable& table, const ConnectionEntry& entry, bool services);

// Whether a report may be written at `path`: a symbolic link is written through only
// with `force` (it may lead anywhere), a FIFO, device or folder never. Says why not on
// standard error.
bool ReportPathAllowed(const std::string& path, bool force);

// Writes the report to `path` (kind by extension); prints the outcome on standard error.
// Returns the exit status (0, or 1 when the file cannot be written).
int WriteConnectionsReport(const ReportTable& table, const std::string& path);
