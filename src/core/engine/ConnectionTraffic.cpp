/*
 * Keeps a connection's latest traffic counters and its send and receive rates, worked out from how
 * far the byte counters moved over the elapsed time.
 */
#include "core/engine/ConnectionTraffic.h"

bool ConnectionTraffic::EndRates() {
    if (!RatesKnown()) {
        return false;
    }
    // Returns true only when rates were known, so the caller can tell something changed.
    counters.fields = static_cast<uint16_t>(counters.fields & ~kRatesKnown);
    sendRate = 0;
    receiveRate = 0;
    return true;
}

bool ConnectionTraffic::Update(const platform::SocketTraffic& now, int64_t elapsedNs) {
    using platform::kTrafficReceived;
    using platform::kTrafficSent;
    constexpr uint16_t kBytes = kTrafficSent | kTrafficReceived;
    // A reading with no fields drops the rates and keeps the old counters.
    if (now.fields == 0) {
        return EndRates();
    }
    // E.g. 1000 to 3000 bytes sent over 0.5 s gives 4000 B/s; a counter that went back yields no
    // rate.
    const bool rates = elapsedNs > 0 && (counters.fields & kBytes) == kBytes &&
                       (now.fields & kBytes) == kBytes && now.bytesSent >= counters.bytesSent &&
                       now.bytesReceived >= counters.bytesReceived;
    const ConnectionTraffic before = *this;
    if (rates) {
        const double seconds = static_cast<double>(elapsedNs) / 1e9;
        sendRate =
            static_cast<float>(static_cast<double>(now.bytesSent - counters.bytesSent) / seconds);
        receiveRate = static_cast<float>(
            static_cast<double>(now.bytesReceived - counters.bytesReceived) / seconds);
    } else {
        sendRate = 0;
        receiveRate = 0;
    }
    counters = now;
    if (rates) {
        counters.fields = static_cast<uint16_t>(counters.fields | kRatesKnown);
    }
    // True when counters or either rate changed.
    return counters != before.counters || sendRate != before.sendRate ||
           receiveRate != before.receiveRate;
}
