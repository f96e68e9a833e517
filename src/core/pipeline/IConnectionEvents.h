#pragma once

class ConnectionEntry;
class MonitorRule;

// Receives what happened to connections, for the exports that count or forward events
// (metrics, the system journal). Called by the connection pipeline on the manager's thread,
// synchronously, after the entry is filled in and matched and before the view hears of it;
// a rule match comes while the rules are matched, under the manager's rule lock, so a
// receiver must not call back into the manager.
//
// The entry is only valid during the call: keep values, not its address.
class IConnectionEvents {
public:
    enum class Kind { Added, Changed, Closed, RuleMatched };

    virtual ~IConnectionEvents() = default;

    // `rule` is set for RuleMatched only.
    virtual void OnConnectionEvent(Kind kind, const ConnectionEntry& entry,
                                   const MonitorRule* rule) = 0;
};
