/*
 * Turns the rows of the statistics table into metrics, one for each cell that has both a counter
 * name and a value. Counters get the "_total" suffix and the counter type, other rows are gauges,
 * and help is the row's name as the language table gives it. The map is keyed by metric name, so
 * the result comes out sorted by name.
 */
#include "core/export/StatsMetrics.h"

#include <optional>

#include "core/lang/Translator.h"
#include "core/stats/StatsCounters.h"
#include "core/stats/StatsRows.h"

namespace {

// The system's counter names are letters and digits; anything else becomes "_", so a
// name is always a valid metric name.
std::string MetricName(const char* counter) {
    std::string name = "reri_vistrel_stats_";
    for (const char* p = counter; *p != '\0'; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Each byte is tested on its own, e.g. "tcp-Out" becomes "reri_vistrel_stats_tcp_Out".
        name += ok ? c : '_';
    }
    return name;
}

}  // namespace

std::map<std::string, ConnectionMetrics::Counter> StatsMetricCounters(
    const StatsCounters& counters) {
    std::map<std::string, ConnectionMetrics::Counter> out;
    const std::span<const StatsRow> rows = StatsRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const StatsRow& row = rows[i];
        for (int cell = 0; cell < StatsCounters::kCells; ++cell) {
            // Cell 0 takes the row's first counter name, and every other cell takes its second.
            const char* counter = cell == 0 ? row.first : row.second;
            const std::optional<uint64_t> value = counters.Value(i, cell);
            if (counter == nullptr || !value) {
                continue;
            }
            const bool isCounter = row.kind == StatsKind::Counter;
            std::string name = MetricName(counter);
            if (isCounter) {
                name += "_total";
            }
            // Two cells whose names map to the same metric share one entry, and the later cell's
            // values win.
            ConnectionMetrics::Counter& c = out[name];
            c.name = name;
            c.help = Text(row.nameText);
            c.type = isCounter ? "counter" : "gauge";
            // A "dynamic" maximum is -1 in the system's own reading.
            c.value = static_cast<int64_t>(*value);
        }
    }
    return out;
}
