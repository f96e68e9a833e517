#pragma once

#include <string>

#include "core/logging/ReportWriter.h"

class ConnectionManager;

// Loads the default language file, for texts (column titles, log events) that the
// console writes into files; once per run.
void EnsureLanguageTexts();

// The connections report as the program's connections list shows it: the same nine
// columns with their titles and widths, one row per entry in list order.
ReportTable ConnectionsReport(ConnectionManager& manager, bool services);

// Writes the connections report to `path` (kind by extension); prints the outcome on
// standard error. Returns the exit status (0, or 1 when the file cannot be written).
int WriteConnectionsReport(ConnectionManager& manager, const std::string& path, bool services);
