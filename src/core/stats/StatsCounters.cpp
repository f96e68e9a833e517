/*
 * Turns each reading of the system's counters into values, per-second rates and a rate history for
 * every statistics row. Update looks each row's two counter names up in the snapshot and derives
 * the rate with CounterRate from the cell's previous value and the time since the previous
 * reading. Cells sit in one vector indexed by row and cell; Clear returns to the state before the
 * first reading.
 */
#include "core/stats/StatsCounters.h"

#include <cstring>

#include "platform/ProtocolStatistics.h"

namespace {

bool IsIcmp6TypeCounter(const char* name) {
    // 11 and 12 are the lengths of the two prefixes, so every per-type ICMPv6 counter name is
    // recognised.
    return std::strncmp(name, "Icmp6InType", 11) == 0 ||
           std::strncmp(name, "Icmp6OutType", 12) == 0;
}

}  // namespace

std::optional<double> CounterRate(StatsKind kind, std::optional<uint64_t> before,
                                  std::optional<uint64_t> after, double seconds) {
    // A time not above 0 also rejects NaN. Example: a counter from 100 to 160 in 2 seconds gives
    // 30; a gauge from 50 to 40 gives -5; a counter from 160 to 100 gives nothing.
    if (!StatsKindHasRate(kind) || !before || !after || !(seconds > 0.0)) {
        return std::nullopt;
    }
    if (*after >= *before) {
        return static_cast<double>(*after - *before) / seconds;
    }
    if (kind == StatsKind::Gauge) {
        return -static_cast<double>(*before - *after) / seconds;
    }
    return std::nullopt;
}

StatsCounters::StatsCounters() : cells_(StatsRows().size() * kCells) {}

std::optional<uint64_t> StatsCounters::Lookup(const platform::CounterSnapshot& snapshot,
                                              const char* name) {
    if (!name) {
        return std::nullopt;
    }
    uint64_t value = 0;
    if (snapshot.Find(name, value)) {
        return value;
    }
    // A sparse snapshot omits per-type counters; a missing one then reads 0 instead of not
    // available.
    if (snapshot.icmp6TypesSparse && IsIcmp6TypeCounter(name)) {
        return uint64_t{0};
    }
    return std::nullopt;
}

void StatsCounters::Update(const platform::CounterSnapshot& snapshot, double seconds) {
    const std::span<const StatsRow> rows = StatsRows();
    // The first reading has no earlier time, so elapsed is 0 and CounterRate gives no rate.
    const double elapsed = lastTime_ ? seconds - *lastTime_ : 0.0;
    // A clock that went back makes the old points meaningless on the new time line.
    const bool restart = elapsed < 0.0;
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < kCells; ++c) {
            Cell& cell = At(i, c);
            const std::optional<uint64_t> value =
                Lookup(snapshot, c == 0 ? rows[i].first : rows[i].second);
            // With a clock gone back elapsed is negative, so the rate is absent as well.
            cell.rate = CounterRate(rows[i].kind, cell.value, value, elapsed);
            cell.value = value;
            if (restart) {
                cell.history.clear();
            }
            if (cell.rate) {
                cell.history.push_back({seconds, *cell.rate});
            }
            // Keeps only points within kHistorySeconds of now: at 1000 seconds, points before 700
            // are dropped.
            while (!cell.history.empty() && cell.history.front().time < seconds - kHistorySeconds) {
                cell.history.pop_front();
            }
        }
    }
    lastTime_ = seconds;
}

void StatsCounters::Clear() {
    for (Cell& cell : cells_) {
        cell = Cell{};
    }
    lastTime_.reset();
}

std::optional<uint64_t> StatsCounters::Value(size_t row, int cell) const {
    return At(row, cell).value;
}

std::optional<double> StatsCounters::Rate(size_t row, int cell) const {
    return At(row, cell).rate;
}

std::string StatsCounters::ValueText(size_t row, int cell) const {
    return StatsValueText(StatsRows()[row].kind, At(row, cell).value);
}

std::string StatsCounters::RateText(size_t row, int cell) const {
    return StatsRateText(At(row, cell).rate);
}

const std::deque<StatsCounters::RatePoint>& StatsCounters::History(size_t row, int cell) const {
    return At(row, cell).history;
}
