#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/base/CCriticalSection.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/EntryIndex.h"
#include "core/engine/IConnectListener.h"
#include "core/rules/RuleSet.h"
#include "platform/ConnectionTables.h"

// The single owner of the TCP and UDP entry lists. Each refresh merges a snapshot of
// the system's tables into the lists and tells the listener, row by row, which
// connections are new, which changed state and which have gone.
//
// Threads: TakeSnapshot may run on any thread (one at a time). Merge, Refresh and
// every other operation run on one thread, the one the listener lives on; listener
// calls happen synchronously inside them. The list lock guards list membership
// (appending, removing, ReannounceVisible's walk) and the counts, so another thread
// may read TcpCount/UdpCount. The rule lock is separate and never held together
// with the list lock.
//
// A connection is its four endpoints and its socket: a row whose endpoints an entry
// holds, but with another socket (inode, else cookie, where both sides know it), closes
// that entry and makes a new one. So a list may hold several entries with one key, all
// closed but the newest.
//
// Entries never move: the lists are node-based and a stored entry keeps its address
// until PurgeClosed or RemoveEntry deletes it. A hash index on the four endpoint
// values, holding the newest entry of each key, makes a merge linear in the number of
// rows; a row is looked up by its key, and only a row without an entry is converted into
// one. Refresh reuses one snapshot, so that its row buffers keep their size from refresh
// to refresh.
class ConnectionManager {
public:
    // The program's manager on the system's tables, created on first use.
    static ConnectionManager& Instance();

    // A manager on the given tables, which must outlive it.
    explicit ConnectionManager(platform::IConnectionTables& tables);
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    void SetListener(IConnectListener* listener) { listener_ = listener; }
    IConnectListener* Listener() const { return listener_; }

    // True when the tables deliver owning PIDs; fixed at creation.
    // The tables refreshes read (for their switches, such as foreign namespaces).
    platform::IConnectionTables& Tables() { return tables_; }
    bool OwnerPidsAvailable() const { return ownerPidsAvailable_; }
    // True when connections that open and close between two refreshes are seen too.
    bool SeesShortConnections() const { return tables_.SeesShortConnections(); }

    // One merge cycle: TakeSnapshot then Merge on the calling thread.
    void Refresh();
    // Reads the system's tables into `out`, with the time it was taken. Any thread; calls
    // are serialised.
    void TakeSnapshot(platform::TableSnapshot& out);
    // Raises the refresh counter and merges the snapshot, per protocol (TCP, then UDP
    // while it is shown): its IPv4 then IPv6 rows; then the rows whose endpoints' entry
    // holds another socket (that entry closed, a new one added); then MarkGone over the
    // list; then the destroyed sockets no entry knows, each added and closed at once.
    // A table with an error contributes no rows, so its entries are reported gone.
    void Merge(const platform::TableSnapshot& snapshot);

    // Merges one converted row into the list of its protocol and returns the entry
    // that holds it (the `previous` for the next row). A new entry gets `previous`
    // as predecessor. A second row with a key already merged in this refresh
    // changes nothing. A row on another socket than its key's entry closes that entry
    // and is added. Returns null if the listener removed the entry meanwhile.
    ConnectionEntry* MergeRow(const ConnectionEntry& row, ConnectionEntry* previous);
    // Marks a stored entry not seen in the current refresh as closed, state 0.
    void MarkGone(ConnectionEntry& entry);

    // Shows or hides UDP endpoints; a change re-applies the rules. While UDP is off
    // its list is neither merged nor aged nor purged.
    void SetShowUdp(bool show);
    bool ShowUdp() const { return udpOn_; }

    // Takes `milliseconds` off every running highlight countdown, stopping at 0. Only the
    // entries stored or closed since their last highlight ended, and those given one by
    // StartHighlight, are walked: the cost follows what changed, not the list's size.
    // The entries whose countdown reached 0 (or never started) in this call are then
    // the settled ones (ForEachSettled) until the next call.
    void AgeHighlights(uint32_t milliseconds);
    // Sets an entry's countdown and has it aged.
    void StartHighlight(ConnectionEntry& entry, uint32_t milliseconds);
    // Calls f(ConnectionEntry&) for every entry settled by the last AgeHighlights (a new
    // entry whose highlight ended, a closed one that PurgeClosed will delete), and for
    // closed entries still waiting for PurgeClosed. f must not remove entries.
    template <class F>
    void ForEachSettled(F&& f) {
        for (ConnectionEntry* e = settled_; e != nullptr; e = e->links_.nextLit) {
            f(*e);
        }
    }
    // Deletes every closed entry whose countdown is 0. Entries of the shown protocols whose
    // countdown is 0 are no longer aged, so a caller that never ages highlights (the
    // console) keeps this cheap by calling it alone.
    void PurgeClosed();
    // Deletes a stored entry and clears every position link to it. Ignores
    // pointers the manager does not hold.
    void RemoveEntry(ConnectionEntry* entry);
    // Makes room in the indexes for this many TCP and UDP entries, so that a long run of
    // new entries (a first fill in steps) does not grow them one doubling at a time,
    // each a pass over every entry. Never shrinks anything.
    void Reserve(size_t tcp, size_t udp);
    // Announces every entry in view again through OnConnectionAdded.
    void ReannounceVisible();
    // Undoes the effects of rules on every entry (style, hiding; a style taken away is
    // marked kMarkUnstyled), then calls OnRulesChanged so that the listener matches
    // every entry anew. An entry that was hidden keeps its kMarkInView as it was (off)
    // and is placed after the entry walked before it, so that its row can come back
    // where it belongs.
    void ReapplyRules();

    // The entries whose traffic changed (a counter, a rate, whether the rates are known)
    // in the last Merge, and in the MergeRow calls since: what a view of the traffic has
    // to show anew. An entry with a known rate above 0 is among them (its counters moved
    // in that refresh). Addresses to compare, never to follow: an entry may have been
    // deleted since.
    const std::vector<const ConnectionEntry*>& TrafficChanged() const { return trafficChanged_; }

    size_t TcpCount() const;
    size_t UdpCount() const;
    int32_t RefreshCounter() const { return refreshCounter_; }

    // The newest stored entry of the given protocol with these endpoints, or null.
    ConnectionEntry* Find(int32_t protocol, const EndpointKey& key) const;
    // True when `entry` is an entry this manager holds.
    bool Holds(const ConnectionEntry* entry) const;

    // Calls f(ConnectionEntry&) for every entry of the TCP list, then of the UDP list,
    // in order of creation. f may remove the entry it is given, no other.
    template <class F>
    void ForEachEntry(F&& f) {
        Walk(tcpList_, f);
        Walk(udpList_, f);
    }

    // Guards the rule set (kept beside the lists by the rules code): held to read or
    // change rules and around matching one entry; never held while the list lock is
    // taken.
    Quor::CCriticalSection& RuleLock() { return ruleLock_; }

    // The monitor rules, in the order they were added. First/Next take the rule lock
    // for each step; Add, Remove and RemoveAll take it and then re-apply the rules.
    MonitorRule* FirstRule();
    MonitorRule* NextRule();
    void AddRule(std::unique_ptr<MonitorRule> rule);
    void RemoveRule(MonitorRule* rule);
    void RemoveAllRules();
    size_t RuleCount();
    // The monitor switch: on at creation; a change re-applies the rules.
    void EnableMonitor(bool enable);
    bool IsMonitorEnabled() const { return monitorOn_; }
    // Tells the listener of every enabled rule that matches the entry, in order. Callers
    // testing one entry hold the rule lock.
    void MatchRules(ConnectionEntry& entry);
    // Guards list membership. Recursive, because listener calls made under it
    // (ReannounceVisible) may ask for the counts or remove their entry.
    std::recursive_mutex& ListLock() { return listLock_; }

private:
    using EntryList = std::list<ConnectionEntry>;
    struct NoPayload {};
    using KeyIndex = EntryIndex<NoPayload>;
    // Where a stored entry sits, found by its address; its list and whether it is in the
    // key index are in its LinkFlags. (Its key hash is worked out again when it goes: one
    // slot per entry is worth more than one hash per removal.)
    struct Place {
        EntryList::iterator pos;
    };
    // A row whose key's entry holds another socket, settled once every row of its
    // protocol is merged: a later row may still show that socket (several sockets on one
    // UDP port, listed in another order than before), and then nothing closed.
    struct Reuse {
        const platform::SocketRow* row;
        platform::TableKind kind;
        uint64_t hash;
        ConnectionEntry* previous;
    };
    static uint64_t AddressHash(const ConnectionEntry* entry);
    struct AddressHasher {
        uint64_t operator()(const ConnectionEntry* entry) const { return AddressHash(entry); }
    };
    using PlaceIndex = EntryIndex<Place, ConnectionEntry, AddressHasher>;

    template <class F>
    static void Walk(EntryList& list, F&& f) {
        for (auto it = list.begin(); it != list.end();) {
            ConnectionEntry& e = *it;
            ++it;  // f may remove e
            f(e);
        }
    }

    EntryList& ListOf(bool tcp) { return tcp ? tcpList_ : udpList_; }
    KeyIndex& IndexOf(bool tcp) { return tcp ? tcpIndex_ : udpIndex_; }
    void MergeTables(const platform::TableSnapshot& snapshot, platform::TableKind v4,
                     platform::TableKind v6, bool tcp, ConnectionEntry*& previous);
    // Destroyed sockets of one protocol that the entry of their endpoints does not hold,
    // and the cookies among them that no entry has shown to hold yet.
    struct Destroyed {
        std::vector<const platform::DestroyedSocket*> sockets;
        std::unordered_set<uint64_t> cookies;
    };
    void CollectDestroyed(const platform::TableSnapshot& snapshot, bool tcp, Destroyed& out) const;
    // Adds and closes at once each of them that no entry holds.
    void AddDestroyed(bool tcp, const Destroyed& destroyed, ConnectionEntry*& previous);
    // MergeRow for a row given by its key (and the key's hash), state and socket;
    // makeEntry() converts the row, and is called only when the row needs an entry. With
    // `deferred`, a row whose key's entry holds another socket changes nothing: *deferred
    // is set and that entry returned.
    template <class MakeEntry>
    // `traffic`: the row's counters, taken by the entry that holds its socket.
    ConnectionEntry* MergeKeyed(const EndpointKey& key, uint64_t hash, bool tcp, int32_t state,
                                uint64_t inode, uint64_t cookie,
                                const platform::SocketTraffic& traffic, ConnectionEntry* previous,
                                MakeEntry&& makeEntry, bool* deferred);
    // Stores a new entry made of `value` (a ConnectionEntry) after `previous`, in the key
    // index when `indexed`, and returns it; tells no one.
    template <class Value>
    ConnectionEntry* Store(Value&& value, uint64_t hash, bool tcp, ConnectionEntry* previous,
                           bool indexed);
    // Takes a stored entry out of the key index (another socket took its endpoints).
    void Unindex(KeyIndex::Slot& slot);
    // Closes a stored entry that is not closed yet: state 0, status closed, listener told.
    void Close(ConnectionEntry& entry);
    // `entry` when the listener call made since `removals` was read left it stored.
    ConnectionEntry* IfStillHeld(ConnectionEntry* entry, uint64_t removals) const;
    void SetPredecessor(ConnectionEntry& entry, ConnectionEntry* predecessor);
    void SetSuccessor(ConnectionEntry& entry, ConnectionEntry* successor);
    // The two lists of entries whose highlight is aged, chained through their link record.
    enum LitList : uint8_t { kNotLit = 0, kRunning = 1, kSettled = 2 };
    void Light(ConnectionEntry& e, LitList list);
    void Unlight(ConnectionEntry& e);
    bool Ages(const ConnectionEntry& e) const { return e.IsTcp() ? tcpOn_ : udpOn_; }
    void NotifyAdded(ConnectionEntry& e);
    void NotifyChanged(ConnectionEntry& e);
    void NotifyClosed(ConnectionEntry& e);

    platform::IConnectionTables& tables_;
    std::vector<const ConnectionEntry*> trafficChanged_;
    IConnectListener* listener_ = nullptr;
    bool ownerPidsAvailable_ = false;
    bool tcpOn_ = true;
    bool udpOn_ = true;
    int32_t refreshCounter_ = 0;
    int32_t nextId_ = 0;
    // When the snapshot merged last was taken (0 unknown), and the time since the one
    // before it (0 unknown): what the counters' changes are divided by.
    int64_t lastTakenAtNs_ = 0;
    int64_t elapsedNs_ = 0;

    EntryList tcpList_;
    EntryList udpList_;
    KeyIndex tcpIndex_;
    KeyIndex udpIndex_;
    PlaceIndex places_;
    uint64_t removals_ = 0;  // entries deleted so far
    // Cookies of the newest deleted entries, oldest first: the system may tell that such
    // a socket was destroyed after its entry has gone (a late notice, or a refresh held
    // up for longer than the highlight), which must not make it a new connection.
    static constexpr size_t kGoneCookies = 32768;
    std::unordered_set<uint64_t> goneCookies_;
    std::deque<uint64_t> goneOrder_;
    // Entries stored or closed, or given a highlight, whose countdown has not ended yet;
    // and those whose countdown ended at the last AgeHighlights (closed ones stay until
    // they are purged).
    ConnectionEntry* running_ = nullptr;
    ConnectionEntry* settled_ = nullptr;
    platform::TableSnapshot snapshot_;
    bool refreshing_ = false;  // Refresh is merging snapshot_

    mutable std::recursive_mutex listLock_;
    Quor::CCriticalSection ruleLock_;
    RuleSet rules_;
    bool monitorOn_ = true;
    std::mutex snapshotLock_;
};
