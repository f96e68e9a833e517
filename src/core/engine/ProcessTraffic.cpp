/*
 * Sums, under the manager's list lock, the rates of the connection entries that belong to one
 * process instance.
 */
#include "core/engine/ProcessTraffic.h"

#include <mutex>

#include "core/engine/ConnectionManager.h"

ProcessTraffic SumProcessTraffic(ConnectionManager& manager, uint32_t pid, uint64_t startTime) {
    ProcessTraffic sum;
    if (pid == platform::kUnknownPid) {
        return sum;
    }
    std::lock_guard<std::recursive_mutex> lock(manager.ListLock());
    manager.ForEachEntry([&sum, pid, startTime](const ConnectionEntry& e) {
        // Skipped when the PID differs, or when both start times are known and differ: with
        // startTime 500, an entry of 0 counts and one of 600 does not.
        if (e.pid != pid ||
            (startTime != 0 && e.processStartTime != 0 && e.processStartTime != startTime)) {
            return;
        }
        ++sum.connections;
        if (e.traffic.RatesKnown()) {
            ++sum.withRates;
            sum.sendRate += e.traffic.sendRate;
            sum.receiveRate += e.traffic.receiveRate;
        }
    });
    return sum;
}
