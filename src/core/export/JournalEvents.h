#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pipeline/IConnectionEvents.h"
#include "platform/Journal.h"

// Turns what the connection pipeline reports into structured journal entries, one per
// added, changed, closed or rule-matched event, with the fields RV_EVENT, RV_PROTO,
// RV_LOCAL, RV_LPORT, RV_REMOTE, RV_RPORT, RV_STATE, RV_PID, RV_PROCESS, RV_HOST,
// RV_COUNTRY and RV_RULE besides MESSAGE, PRIORITY and SYSLOG_IDENTIFIER.
//
// Entries are held until Flush, once per refresh. A burst (the first refresh of a busy
// machine, a scan) would trip the journal's rate limit, which drops entries at random: so
// the entries a refresh may send are budgeted (a bucket that refills at kRatePerSecond up
// to kBurst) and the events past the budget go out as one entry of counts per event kind
// (RV_EVENT=aggregated), which the trace also notes.
//
// Threads: the events and Flush come on the manager's thread.
class JournalEvents : public IConnectionEvents {
public:
    using Fields = std::vector<platform::JournalField>;
    // Sends one entry; false when it did not go out.
    using Sender = std::function<bool(const Fields&)>;

    static constexpr double kRatePerSecond = 100;
    static constexpr double kBurst = 2000;
    // Longer values are cut (at a character boundary), so an entry stays one datagram.
    static constexpr size_t kMaxValue = 2048;

    explicit JournalEvents(Sender sender) : sender_(std::move(sender)) {}

    void OnConnectionEvent(Kind kind, const ConnectionEntry& entry,
                           const MonitorRule* rule) override;
    // Sends what the refresh found; `seconds` is any steady clock, in seconds.
    void Flush(double seconds);

    // The fields of one event, as they are sent.
    static Fields FieldsOf(Kind kind, const ConnectionEntry& entry, const MonitorRule* rule);
    // The entry as one JSON object of the same names, for where no journal listens.
    static std::string JsonOf(const Fields& fields);
    // Entries that did not go out.
    uint64_t FailedCount() const { return failed_; }
    // Events that went out as counts only.
    uint64_t AggregatedCount() const { return aggregated_; }

private:
    Sender sender_;
    struct Pending {
        Kind kind;
        Fields fields;
    };
    std::vector<Pending> pending_;
    std::array<uint64_t, 4> overflow_{};  // per Kind, this refresh
    double tokens_ = kBurst;
    double lastFill_ = -1;
    uint64_t failed_ = 0;
    uint64_t aggregated_ = 0;
};
