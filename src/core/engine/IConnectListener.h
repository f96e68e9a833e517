#pragma once

class ConnectionEntry;
class MonitorRule;

// Receives the events of ConnectionManager, on the thread that merges snapshots
// (the GUI thread in the program), synchronously and in the order they are found. A
// merge goes protocol by protocol: first the rows in table order; then each row whose
// endpoints' entry holds another socket, in table order, as that entry's close (unless it
// is closed already) followed by the new entry's add; then the entries found gone; then
// the sockets that opened and closed between two snapshots, each an add followed at once
// by its close. So every entry is added once and closed at most once.
// The entry lives until PurgeClosed or RemoveEntry deletes it, so a listener may keep
// its address; from inside a call it may remove the entry it was given, no other.
class IConnectListener {
public:
    virtual ~IConnectListener() = default;

    // A new entry was stored, or an entry is announced again (ReannounceVisible).
    virtual void OnConnectionAdded(ConnectionEntry& entry) = 0;
    // A stored entry's state changed.
    virtual void OnConnectionChanged(ConnectionEntry& entry) = 0;
    // An entry was found gone: its status is closed and its state 0.
    virtual void OnConnectionClosed(ConnectionEntry& entry) = 0;
    // A rule matched the entry during matching.
    virtual void OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) = 0;
    // The rules or the monitor switch changed; every entry needs matching again, and
    // entries that were hidden (out of view) may come back.
    virtual void OnRulesChanged() = 0;
};
