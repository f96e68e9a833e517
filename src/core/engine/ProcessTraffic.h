#pragma once

#include <cstddef>
#include <cstdint>

class ConnectionManager;

// How fast one process is sending and receiving now: the sums of the rates of its
// connections in the manager's lists. Only connections whose rates are known count; a
// closed one has none.
struct ProcessTraffic {
    double sendRate = 0;     // bytes per second
    double receiveRate = 0;  // bytes per second
    size_t connections = 0;  // its entries in the lists, closed ones included
    size_t withRates = 0;    // those whose rates are known

    bool RatesKnown() const { return withRates > 0; }
};

// The traffic of the process with this PID, as long as it is the one that started at
// `startTime` (0: whichever has the PID; an entry whose start time is unknown counts).
// Nothing for an unknown PID. One walk over the lists; on the manager's thread.
ProcessTraffic SumProcessTraffic(ConnectionManager& manager, uint32_t pid, uint64_t startTime);
