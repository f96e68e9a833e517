#pragma once

#include <cstdint>

#include "platform/SocketTraffic.h"

// What a connection has sent and received, and how fast it is doing so now: the socket's
// counters from the latest refresh, and the rates worked out from the two latest. Kept on
// every entry, so it stays small: the congestion control name is an id (see
// platform::CongestionNames), the rates are floats.
struct ConnectionTraffic {
    // Set in counters.fields beside the platform's bits once the rates are known: the
    // connection's socket was seen, with byte counters, in two refreshes in a row.
    static constexpr uint16_t kRatesKnown = 1u << 15;

    platform::SocketTraffic counters;
    float sendRate = 0;     // bytes per second
    float receiveRate = 0;  // bytes per second

    bool Has(platform::TrafficField f) const { return counters.Has(f); }
    bool RatesKnown() const { return (counters.fields & kRatesKnown) != 0; }

    // Takes the counters of the socket's next refresh, `elapsedNs` after the previous one
    // (0 or less: unknown, as after a refresh that did not see it). A socket's counters only
    // grow, so a rate is never negative; one that went backwards (not the same socket after
    // all) starts over without a rate. Counters that did not come this time (a TIME_WAIT
    // remain has none) keep their last values, without rates. True when anything a view
    // shows changed: a counter, a rate, or whether the rates are known.
    bool Update(const platform::SocketTraffic& now, int64_t elapsedNs);
    // The connection has gone: its counters stay, its rates are unknown from now on. True
    // when they were known.
    bool EndRates();
};
