#pragma once

#include <map>
#include <string>

#include "core/export/ConnectionMetrics.h"

class StatsCounters;

// The protocol statistics as metrics under their own names:
// "reri_vistrel_stats_" + the system's counter name (+ "_total" for counters). Cells
// without a value are left out; help texts are the rows' names in the current language.
std::map<std::string, ConnectionMetrics::Counter> StatsMetricCounters(
    const StatsCounters& counters);
