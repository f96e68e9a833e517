#pragma once

class ConnectionEntry;

// Receives the connections the pipeline has filled in: the window's list and the console's
// lines. Called on the thread that merges snapshots (the GUI thread in the program),
// synchronously, in the order the connection manager found the events. Each entry comes
// with its process facts, country, cached host name, rule marks and rule style already
// set, and its log record already queued; an entry a rule hides comes too (kMarkHidden
// set), so a view decides itself what to leave out.
//
// The entry lives until PurgeClosed or RemoveEntry deletes it, so a view may keep its
// address; from inside a call it may remove the entry it was given, no other.
class IConnectionView {
public:
    virtual ~IConnectionView() = default;

    // A new connection.
    virtual void OnEntryAdded(ConnectionEntry& entry) = 0;
    // A stored connection's state changed.
    virtual void OnEntryChanged(ConnectionEntry& entry) = 0;
    // A connection was found gone: its status is closed and its state 0. Called once per
    // connection.
    virtual void OnEntryClosed(ConnectionEntry& entry) = 0;
    // The host name of the entry's remote address arrived and is stored on it; the rules
    // have been matched again.
    virtual void OnEntryNamed(ConnectionEntry& entry) = 0;
    // The rules or the monitor switch changed: called for every entry, in list order, right
    // after it was matched anew (its hidden mark and style are the new ones; a style it
    // lost carries kMarkUnstyled), then OnRulesApplied once.
    virtual void OnEntryRematched(ConnectionEntry& entry) = 0;
    virtual void OnRulesApplied() = 0;
};
