#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "core/pipeline/IConnectionEvents.h"

// Counts what the connection pipeline reports into a small, bounded set of aggregates for
// a metrics file: connections by protocol and state, listening sockets, connections per
// country and per owning process (the N largest, the rest as "other"), rule matches per
// rule, the log's written and dropped records, and the duration of the last refresh. No
// series carries a remote address or port, so the file stays the same size however many
// peers the machine talks to.
//
// Threads: the events and the setters come on the manager's thread; Render may be called
// on it between refreshes. Nothing is locked.
class ConnectionMetrics : public IConnectionEvents {
public:
    static constexpr size_t kDefaultTop = 20;

    // The counters of the console's protocol statistics, exported under their own names.
    struct Counter {
        std::string name;  // a metric name of its own, e.g. "reri_vistrel_stats_tcp_..."
        std::string help;
        std::string type;  // "counter" or "gauge"
        uint64_t value = 0;
    };

    explicit ConnectionMetrics(size_t top = kDefaultTop) : top_(top) {}

    void OnConnectionEvent(Kind kind, const ConnectionEntry& entry,
                           const MonitorRule* rule) override;

    void SetRefreshSeconds(double seconds) { refreshSeconds_ = seconds; }
    void SetLogCounts(uint64_t written, uint64_t dropped) {
        logWritten_ = written;
        logDropped_ = dropped;
        haveLog_ = true;
    }

    void SetJournalCounts(uint64_t sent, uint64_t dropped) {
        journalSent_ = sent;
        journalDropped_ = dropped;
        haveJournal_ = true;
    }

    // The whole file.
    std::string Render() const;
    // The statistics counters alone, as their own file.
    static std::string RenderCounters(const std::map<std::string, Counter>& counters);
    // Adds the statistics counters to what Render writes.
    void SetCounters(std::map<std::string, Counter> counters) { counters_ = std::move(counters); }

    // Connections currently counted.
    size_t Tracked() const { return live_.size(); }

private:
    struct Live {
        int32_t protocol = 0;
        int32_t state = 0;
        std::string country;
        std::string process;
    };

    size_t top_;
    // By entry id: the pipeline reports each connection's closing once, so none is kept
    // after its connection is gone.
    std::unordered_map<int32_t, Live> live_;
    std::map<std::string, uint64_t> ruleMatches_;
    double refreshSeconds_ = 0;
    uint64_t logWritten_ = 0;
    uint64_t logDropped_ = 0;
    bool haveLog_ = false;
    uint64_t journalSent_ = 0;
    uint64_t journalDropped_ = 0;
    bool haveJournal_ = false;
    std::map<std::string, Counter> counters_;
};
