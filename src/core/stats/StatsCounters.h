#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/stats/StatsRows.h"

namespace platform {
struct CounterSnapshot;
}

// The values of every statistics row from the latest reading, the change per second
// since the reading before, and the rates of the last minutes for the chart.
//
// Rates are honest about counters that go backwards (a reset, a wrap of a narrower
// counter, a driver that starts over): such an interval has no rate at all, never a
// huge negative or, through unsigned arithmetic, a huge positive one. Counts of things
// present (gauges) may fall and then have a negative rate.
class StatsCounters {
public:
    // One value cell: 0 is IPv4 (or incoming), 1 IPv6 (or outgoing).
    static constexpr int kCells = 2;
    // How long the rate history reaches back, in seconds.
    static constexpr double kHistorySeconds = 300.0;

    struct RatePoint {
        double time;  // seconds, on the clock of Update()
        double rate;
    };

    StatsCounters();

    // Takes a reading made at `seconds` (any steady clock, in seconds).
    void Update(const platform::CounterSnapshot& snapshot, double seconds);
    // Forgets every value, rate and the history.
    void Clear();

    // Index into StatsRows().
    std::optional<uint64_t> Value(size_t row, int cell) const;
    std::optional<double> Rate(size_t row, int cell) const;
    std::string ValueText(size_t row, int cell) const;
    std::string RateText(size_t row, int cell) const;
    const std::deque<RatePoint>& History(size_t row, int cell) const;
    // The time of the latest reading, or nothing before the first.
    std::optional<double> LastTime() const { return lastTime_; }

    // The value of a row's counter in a reading, with the sparse ICMPv6 per-type rule.
    static std::optional<uint64_t> Lookup(const platform::CounterSnapshot& snapshot,
                                          const char* name);

private:
    struct Cell {
        std::optional<uint64_t> value;
        std::optional<double> rate;
        std::deque<RatePoint> history;
    };
    Cell& At(size_t row, int cell) { return cells_[row * kCells + static_cast<size_t>(cell)]; }
    const Cell& At(size_t row, int cell) const {
        return cells_[row * kCells + static_cast<size_t>(cell)];
    }

    std::vector<Cell> cells_;
    std::optional<double> lastTime_;
};

// The rate of a counter between two readings `seconds` apart, or nothing when the
// interval gives none (no earlier value, no time passed, a counter that went backwards).
std::optional<double> CounterRate(StatsKind kind, std::optional<uint64_t> before,
                                  std::optional<uint64_t> after, double seconds);
