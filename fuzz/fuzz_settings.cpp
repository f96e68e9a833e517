/*
 * Cuts the input at newlines into values and writes them into an in-memory backend under the keys
 * the store reads. It then loads through SettingsStore and checks each loaded number against its
 * range. It also checks that colour and placement survive their text forms, and that column widths
 * and order are sane for a column count drawn from the input size. Fields hands out parts in
 * order, so the order of the Take and Number calls fixes which line feeds which key.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"

namespace {

// The input cut at '\n' into the stored texts and numbers of one settings file.
struct Fields {
    std::vector<std::string_view> parts;
    // Past the last part this returns an empty view, so short inputs leave the later keys empty or
    // zero.
    std::string_view Take() { return next < parts.size() ? parts[next++] : std::string_view(); }
    int32_t Number() {
        const std::string_view part = Take();
        int32_t value = 0;
        if (!part.empty()) {
            // Up to four bytes of the part are copied as raw bits in host byte order, so any int32
            // can arrive, negatives included; e.g. part "ab" on a little-endian host gives 0x6261.
            std::memcpy(&value, part.data(), std::min(part.size(), sizeof value));
        }
        return value;
    }
    size_t next = 0;
};

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace

// Stored values as a damaged or hostile settings file may hold them: whatever they are,
// loading leaves every number in its range, and the stored forms read back what they
// write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Fields in;
    // The loop runs while from <= size, so a trailing newline or empty input still yields one last
    // empty part; e.g. "x\n" gives "x" and "".
    for (size_t from = 0; from <= bytes.size();) {
        const size_t nl = std::min(bytes.find('\n', from), bytes.size());
        in.parts.push_back(bytes.substr(from, nl - from));
        from = nl + 1;
    }

    MemorySettingsBackend backend;
    backend.WriteText("General", "clrNew", std::string(in.Take()));
    backend.WriteText("General", "Grid Color 1", std::string(in.Take()));
    backend.WriteInt("General", "Theme", in.Number());
    backend.WriteInt("General", "CheckInterval", in.Number());
    const std::string_view check = in.Take();
    backend.WriteBinary("General", "LastCheck", std::vector<uint8_t>(check.begin(), check.end()));
    backend.WriteInt("Vistrel", "Refresh", in.Number());
    backend.WriteInt("Vistrel", "Highlight", in.Number());
    backend.WriteInt("Statistics", "Interval", in.Number());
    backend.WriteText("Dialog Positions", "MainDlg", std::string(in.Take()));
    backend.WriteText("Vistrel", "Columns width", std::string(in.Take()));
    backend.WriteText("Vistrel", "Columns order", std::string(in.Take()));

    SettingsStore store(backend);
    store.LoadGeneral();
    store.LoadVistrel();
    store.LoadStatistics();
    Check(store.general.theme.Get() >= 0 && store.general.theme.Get() <= 3);
    Check(kCheckIntervalDays.Clamp(store.general.checkInterval.Get()) ==
          store.general.checkInterval.Get());
    for (const int32_t ms : {store.vistrel.refresh.Get(), store.vistrel.highlight.Get(),
                             store.statistics.interval.Get()}) {
        Check(kPeriodMs.Clamp(ms) == ms);
    }

    const ColorRef colour = store.general.clrNew.Get();
    // Only the low 24 bits are compared, so bits above them may be lost in the text form.
    Check(SettingsStore::ParseColour(SettingsStore::FormatColour(colour)) == (colour & 0xFFFFFF));

    if (const auto placement = store.LoadMainPlacement()) {
        Check(SettingsStore::ParsePlacement(SettingsStore::FormatPlacement(*placement)) ==
              placement);
    }
    // Between 1 and 12 columns; e.g. size 30 gives 7.
    const size_t columns = 1 + (size % 12);
    for (const int32_t width : store.LoadColumnWidths(ColumnList::Connections, columns)) {
        Check(width >= 0 && width <= 0xFFFF);
    }
    const std::vector<int32_t> order = store.LoadColumnOrder(ColumnList::Connections, columns);
    // An empty order is accepted; any other must be a permutation of 0 to columns-1.
    if (!order.empty()) {
        std::vector<bool> seen(columns, false);
        Check(order.size() == columns);
        for (const int32_t column : order) {
            Check(column >= 0 && static_cast<size_t>(column) < columns && !seen[column]);
            seen[column] = true;
        }
    }
    return 0;
}
