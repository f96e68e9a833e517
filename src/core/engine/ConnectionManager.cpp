#include "core/engine/ConnectionManager.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using platform::TableKind;

ConnectionManager& ConnectionManager::Instance() {
    // Declared in this order so that the manager goes before the tables it reads.
    static const std::unique_ptr<platform::IConnectionTables> tables =
        platform::CreateConnectionTables();
    static ConnectionManager instance(*tables);
    return instance;
}

ConnectionManager::ConnectionManager(platform::IConnectionTables& tables)
    : tables_(tables), ownerPidsAvailable_(tables.OwnerPidsAvailable()) {}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::Refresh() {
    if (refreshing_) {
        // Called from a listener inside a refresh: the outer one still reads snapshot_.
        platform::TableSnapshot nested;
        TakeSnapshot(nested);
        Merge(nested);
        return;
    }
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{refreshing_};
    refreshing_ = true;
    TakeSnapshot(snapshot_);
    Merge(snapshot_);
}

void ConnectionManager::TakeSnapshot(platform::TableSnapshot& out) {
    std::lock_guard<std::mutex> lock(snapshotLock_);
    out.takenAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    tables_.TakeSnapshot(out);
}

void ConnectionManager::Merge(const platform::TableSnapshot& snapshot) {
    // Wraps instead of overflowing; only equality with last seen matters.
    refreshCounter_ = static_cast<int32_t>(static_cast<uint32_t>(refreshCounter_) + 1u);
    elapsedNs_ = lastTakenAtNs_ != 0 && snapshot.takenAtNs > lastTakenAtNs_
                     ? snapshot.takenAtNs - lastTakenAtNs_
                     : 0;
    lastTakenAtNs_ = snapshot.takenAtNs;
    trafficChanged_.clear();
    // The previous row's entry carries over from table to table, TCP to UDP.
    ConnectionEntry* previous = nullptr;
    if (tcpOn_) {
        MergeTables(snapshot, TableKind::Tcp4, TableKind::Tcp6, true, previous);
    }
    if (udpOn_) {
        MergeTables(snapshot, TableKind::Udp4, TableKind::Udp6, false, previous);
    }
}

void ConnectionManager::MergeTables(const platform::TableSnapshot& snapshot, TableKind v4,
                                    TableKind v6, bool tcp, ConnectionEntry*& previous) {
    std::vector<Reuse> reuses;
    for (TableKind kind : {v4, v6}) {
        if (snapshot.error[static_cast<size_t>(kind)] != 0) {
            continue;  // a failed read holds no rows; its entries go below
        }
        const std::vector<platform::SocketRow>& rows = snapshot[kind];
        KeyIndex& index = IndexOf(tcp);
        // A large list lives far outside the caches, so each lookup waits for its index
        // slot and then for its entry. The hashes of the next rows are worked out ahead:
        // a row's slot is loaded kAhead rows before its turn and its entry then, so that
        // the waits overlap.
        constexpr size_t kAhead = 8;
        std::array<uint64_t, 2 * kAhead> hashes{};
        auto prepare = [&](size_t i) {
            uint64_t& hash = hashes[i % hashes.size()];
            hash = EndpointKey::Of(rows[i], kind).Hash();
            index.Prefetch(hash);
        };
        for (size_t i = 0; i < rows.size() && i < hashes.size(); ++i) {
            prepare(i);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i + kAhead < rows.size()) {
                if (const ConnectionEntry* next =
                        index.FirstCandidate(hashes[(i + kAhead) % hashes.size()])) {
                    __builtin_prefetch(next);
                    __builtin_prefetch(&next->lastSeen);
                }
            }
            const platform::SocketRow& row = rows[i];
            const uint64_t hash = hashes[i % hashes.size()];
            bool deferred = false;
            ConnectionEntry* e = MergeKeyed(
                EndpointKey::Of(row, kind), hash, tcp, tcp ? row.state : platform::kStateListen,
                row.inode, row.cookie, row.traffic, previous,
                [&row, kind] { return ConnectionRowFrom(row, kind); }, &deferred);
            if (deferred) {
                reuses.push_back(Reuse{&row, kind, hash, previous});
            }
            previous = e;
            if (i + hashes.size() < rows.size()) {
                prepare(i + hashes.size());
            }
        }
    }
    // Rows on a new socket, in table order.
    for (const Reuse& r : reuses) {
        const platform::SocketRow& row = *r.row;
        MergeKeyed(
            EndpointKey::Of(row, r.kind), r.hash, tcp, tcp ? row.state : platform::kStateListen,
            row.inode, row.cookie, row.traffic, r.previous,
            [&row, kind = r.kind] { return ConnectionRowFrom(row, kind); }, nullptr);
    }
    Destroyed destroyed;
    CollectDestroyed(snapshot, tcp, destroyed);
    Walk(ListOf(tcp), [this, &destroyed](ConnectionEntry& e) {
        if (!destroyed.cookies.empty() && e.cookie != 0) {
            destroyed.cookies.erase(e.cookie);  // an entry knows that socket
        }
        MarkGone(e);
    });
    AddDestroyed(tcp, destroyed, previous);
}

void ConnectionManager::CollectDestroyed(const platform::TableSnapshot& snapshot, bool tcp,
                                         Destroyed& out) const {
    for (const platform::DestroyedSocket& d : snapshot.destroyed) {
        const bool tcpKind = d.kind == TableKind::Tcp4 || d.kind == TableKind::Tcp6;
        const platform::SocketRow& row = d.row;
        if (tcpKind != tcp || row.localPort == 0) {
            continue;  // the other protocol, or a socket never bound
        }
        if (tcp && row.remotePort == 0 && row.remoteAddr != std::array<uint8_t, 16>{}) {
            // A connection its own side aborted: the system cleared its endpoints before
            // telling, so what is left names no connection.
            continue;
        }
        const ConnectionEntry* e =
            Find(tcp ? ConnectionEntry::kTcp : ConnectionEntry::kUdp, EndpointKey::Of(row, d.kind));
        if (e != nullptr && e->HoldsSocket(row.inode, row.cookie)) {
            continue;  // its entry closes as any other: by the tables
        }
        if (row.cookie != 0 && goneCookies_.contains(row.cookie)) {
            continue;  // its entry was shown, closed and deleted already
        }
        if (e != nullptr && e->state == platform::kStateTimeWait &&
            e->lastSeen == refreshCounter_ && row.state != platform::kStateTimeWait) {
            // The full socket of a connection this snapshot lists in TIME_WAIT. A socket
            // first asked for its cookie when it is destroyed gets one its TIME_WAIT
            // remain never had, so only the endpoints tell that both are one connection.
            // Another connection on these endpoints would have ended that remain.
            continue;
        }
        out.sockets.push_back(&d);
        if (row.cookie != 0) {
            // An older entry of these endpoints may know it still; the walk tells.
            out.cookies.insert(row.cookie);
        }
    }
}

void ConnectionManager::AddDestroyed(bool tcp, const Destroyed& destroyed,
                                     ConnectionEntry*& previous) {
    // Sockets that opened and closed between two snapshots: added and closed at once.
    for (const platform::DestroyedSocket* d : destroyed.sockets) {
        const platform::SocketRow& row = d->row;
        if (row.cookie != 0 && !destroyed.cookies.contains(row.cookie)) {
            continue;
        }
        const EndpointKey key = EndpointKey::Of(row, d->kind);
        ConnectionEntry value = ConnectionRowFrom(row, d->kind);
        value.pid = platform::kUnknownPid;  // its process may be gone; never guessed
        const bool newest =
            Find(tcp ? ConnectionEntry::kTcp : ConnectionEntry::kUdp, key) == nullptr;
        if (previous != nullptr && !Holds(previous)) {
            previous = nullptr;
        }
        ConnectionEntry* e = Store(std::move(value), key.Hash(), tcp, previous, newest);
        uint64_t removals = removals_;
        NotifyAdded(*e);
        if (IfStillHeld(e, removals) == nullptr) {
            continue;
        }
        previous = e;
        removals = removals_;
        Close(*e);
        previous = IfStillHeld(e, removals);
    }
}

ConnectionEntry* ConnectionManager::MergeRow(const ConnectionEntry& row,
                                             ConnectionEntry* previous) {
    const EndpointKey key = EndpointKey::Of(row);
    return MergeKeyed(
        key, key.Hash(), row.IsTcp(), row.state, row.inode, row.cookie, row.traffic.counters,
        previous, [&row]() -> const ConnectionEntry& { return row; }, nullptr);
}

template <class MakeEntry>
ConnectionEntry* ConnectionManager::MergeKeyed(const EndpointKey& key, uint64_t hash, bool tcp,
                                               int32_t state, uint64_t inode, uint64_t cookie,
                                               const platform::SocketTraffic& traffic,
                                               ConnectionEntry* previous, MakeEntry&& makeEntry,
                                               bool* deferred) {
    KeyIndex& index = IndexOf(tcp);

    if (auto* found =
            index.Find(hash, [&key](const ConnectionEntry& e) { return key.Matches(e); })) {
        ConnectionEntry* e = found->entry;
        if (e->lastSeen == refreshCounter_) {
            // A second row with this key in one refresh (two sockets sharing a port):
            // the first row speaks for the entry, so states cannot flap.
            return e;
        }
        if (e->HoldsSocket(inode, cookie)) {
            // Rates only between two refreshes in a row that both saw the socket.
            const bool seenLast =
                static_cast<uint32_t>(refreshCounter_) - static_cast<uint32_t>(e->lastSeen) == 1u;
            if (e->traffic.Update(traffic, seenLast ? elapsedNs_ : 0)) {
                trafficChanged_.push_back(e);
            }
            e->lastSeen = refreshCounter_;
            // A request socket becomes a connection with an inode and a cookie of its own;
            // a TIME_WAIT remain has no inode but keeps the cookie.
            if (inode != 0 && e->inode != inode) {
                e->inode = inode;
            }
            if (cookie != 0 && e->cookie != cookie) {
                e->cookie = cookie;
            }
            if (e->state != state) {
                e->state = state;
                const uint64_t removals = removals_;
                NotifyChanged(*e);
                return IfStillHeld(e, removals);
            }
            return e;
        }
        if (deferred != nullptr) {
            *deferred = true;
            return e;
        }
        // Another socket on these endpoints: the entry's connection has closed (a closed
        // one stays closed) and the row is a new connection.
        Unindex(*found);
        if (e->status != ConnectionEntry::kClosed) {
            Close(*e);
        }
    }

    if (previous != nullptr && !Holds(previous)) {
        previous = nullptr;
    }
    ConnectionEntry* e = Store(makeEntry(), hash, tcp, previous, true);
    const uint64_t removals = removals_;
    NotifyAdded(*e);
    return IfStillHeld(e, removals);
}

template <class Value>
ConnectionEntry* ConnectionManager::Store(Value&& value, uint64_t hash, bool tcp,
                                          ConnectionEntry* previous, bool indexed) {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    EntryList& list = ListOf(tcp);
    auto pos = list.insert(list.end(), std::forward<Value>(value));
    ConnectionEntry* e = &*pos;
    e->predecessor_ = nullptr;
    e->successor_ = nullptr;
    e->id = nextId_;
    // A long-running monitor can store more than 2^31 entries; start again at 0
    // rather than overflow into the -1 of an unstored row.
    nextId_ = nextId_ == INT32_MAX ? 0 : nextId_ + 1;
    e->lastSeen = refreshCounter_;
    e->status = ConnectionEntry::kNew;
    e->flags_.tcp = tcp;
    e->flags_.indexed = indexed;
    places_.Insert(AddressHash(e), e).payload = Place{pos};
    if (indexed) {
        IndexOf(tcp).Insert(hash, e);
    }
    SetPredecessor(*e, previous);
    if (previous != nullptr) {
        SetSuccessor(*previous, e);
    }
    Light(*e, kRunning);
    return e;
}

void ConnectionManager::Unindex(KeyIndex::Slot& slot) {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    ConnectionEntry* e = slot.entry;
    e->flags_.indexed = false;
    IndexOf(e->flags_.tcp).Erase(slot);
}

void ConnectionManager::Close(ConnectionEntry& entry) {
    entry.state = 0;
    entry.status = ConnectionEntry::kClosed;
    // A gone connection moves nothing; what it moved stays.
    if (entry.traffic.EndRates()) {
        trafficChanged_.push_back(&entry);
    }
    if (entry.flags_.litList != kRunning) {
        Light(entry, kRunning);
    }
    NotifyClosed(entry);
}

ConnectionEntry* ConnectionManager::IfStillHeld(ConnectionEntry* entry, uint64_t removals) const {
    // Nothing deleted since: no need to look the entry up.
    return removals == removals_ || Holds(entry) ? entry : nullptr;
}

uint64_t ConnectionManager::AddressHash(const ConnectionEntry* entry) {
    return MixBits(reinterpret_cast<uintptr_t>(entry));
}

void ConnectionManager::MarkGone(ConnectionEntry& entry) {
    if (entry.lastSeen == refreshCounter_ || entry.status == ConnectionEntry::kClosed) {
        return;
    }
    Close(entry);
}

void ConnectionManager::SetShowUdp(bool show) {
    if (show == udpOn_) {
        return;
    }
    udpOn_ = show;
    ReapplyRules();
}

void ConnectionManager::AgeHighlights(uint32_t milliseconds) {
    // The entries settled at the last call have had their turn; a closed one waits for
    // PurgeClosed.
    for (ConnectionEntry* e = settled_; e != nullptr;) {
        ConnectionEntry* next = e->links_.nextLit;
        if (e->status != ConnectionEntry::kClosed) {
            Unlight(*e);
        }
        e = next;
    }
    for (ConnectionEntry* e = running_; e != nullptr;) {
        ConnectionEntry* next = e->links_.nextLit;
        if (Ages(*e)) {
            // Saturates at 0 so that a countdown which is not a multiple of the step
            // still ends.
            e->highlight = e->highlight > milliseconds ? e->highlight - milliseconds : 0;
            if (e->highlight == 0) {
                Light(*e, kSettled);
            }
        }
        e = next;
    }
}

void ConnectionManager::StartHighlight(ConnectionEntry& entry, uint32_t milliseconds) {
    entry.highlight = milliseconds;
    if (entry.flags_.litList != kRunning && places_.FindEntry(AddressHash(&entry), &entry)) {
        Light(entry, kRunning);
    }
}

void ConnectionManager::PurgeClosed() {
    std::vector<ConnectionEntry*> gone;
    for (ConnectionEntry* list : {running_, settled_}) {
        for (ConnectionEntry* e = list; e != nullptr;) {
            ConnectionEntry* next = e->links_.nextLit;
            if (e->highlight == 0 && Ages(*e)) {
                if (e->status == ConnectionEntry::kClosed) {
                    gone.push_back(e);
                } else if (e->flags_.litList == kRunning) {
                    Unlight(*e);  // nobody ages it: nothing left to do with it
                }
            }
            e = next;
        }
    }
    for (ConnectionEntry* e : gone) {
        RemoveEntry(e);
    }
}

void ConnectionManager::Light(ConnectionEntry& e, LitList list) {
    Unlight(e);
    ConnectionEntry*& head = list == kRunning ? running_ : settled_;
    ConnectionEntry::LinkRecord& links = e.links_;
    e.flags_.litList = list;
    links.prevLit = nullptr;
    links.nextLit = head;
    if (head != nullptr) {
        head->links_.prevLit = &e;
    }
    head = &e;
}

void ConnectionManager::Unlight(ConnectionEntry& e) {
    ConnectionEntry::LinkRecord& links = e.links_;
    if (e.flags_.litList == kNotLit) {
        return;
    }
    if (links.prevLit != nullptr) {
        links.prevLit->links_.nextLit = links.nextLit;
    } else {
        (e.flags_.litList == kRunning ? running_ : settled_) = links.nextLit;
    }
    if (links.nextLit != nullptr) {
        links.nextLit->links_.prevLit = links.prevLit;
    }
    links.nextLit = nullptr;
    links.prevLit = nullptr;
    e.flags_.litList = kNotLit;
}

void ConnectionManager::RemoveEntry(ConnectionEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    PlaceIndex::Slot* slot = places_.FindEntry(AddressHash(entry), entry);
    if (slot == nullptr) {
        return;
    }
    const EntryList::iterator pos = slot->payload.pos;
    places_.Erase(*slot);
    ConnectionEntry::LinkRecord& links = entry->links_;
    const bool tcp = entry->flags_.tcp;
    for (ConnectionEntry* r = links.firstReferrer; r != nullptr;) {
        ConnectionEntry* next = r->links_.nextReferrer;
        r->predecessor_ = nullptr;
        r->links_.nextReferrer = nullptr;
        r->links_.prevReferrer = nullptr;
        r = next;
    }
    links.firstReferrer = nullptr;
    if (links.successorOf != nullptr) {
        links.successorOf->successor_ = nullptr;
        links.successorOf = nullptr;
    }
    // The links this entry holds are no longer references to the others.
    SetPredecessor(*entry, nullptr);
    SetSuccessor(*entry, nullptr);
    Unlight(*entry);
    if (entry->flags_.indexed) {
        KeyIndex& index = IndexOf(tcp);
        index.Erase(*index.FindEntry(EndpointKey::Of(*entry).Hash(), entry));
    }
    if (entry->cookie != 0 && goneCookies_.insert(entry->cookie).second) {
        goneOrder_.push_back(entry->cookie);
        if (goneOrder_.size() > kGoneCookies) {
            goneCookies_.erase(goneOrder_.front());
            goneOrder_.pop_front();
        }
    }
    ListOf(tcp).erase(pos);
    ++removals_;
}

void ConnectionManager::Reserve(size_t tcp, size_t udp) {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    tcpIndex_.Reserve(tcp);
    udpIndex_.Reserve(udp);
    places_.Reserve(tcp + udp);
}

void ConnectionManager::ReannounceVisible() {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    ForEachEntry([this](ConnectionEntry& e) {
        if (e.HasMark(ConnectionEntry::kMarkInView)) {
            NotifyAdded(e);
        }
    });
}

void ConnectionManager::ReapplyRules() {
    {
        std::lock_guard<std::recursive_mutex> lock(listLock_);
        ConnectionEntry* before = nullptr;
        ForEachEntry([this, &before](ConnectionEntry& e) {
            e.SetMark(ConnectionEntry::kMarkUnstyled, e.styled);
            e.styled = false;
            if (e.HasMark(ConnectionEntry::kMarkHidden)) {
                // Should its row come back, it comes after the entry walked before it.
                SetPredecessor(e, before);
                e.SetMark(ConnectionEntry::kMarkHidden, false);
                // A closed entry stays closed: it was reported gone once and is purged
                // when its highlight ends.
                if (e.status != ConnectionEntry::kClosed) {
                    e.status = ConnectionEntry::kNormal;
                }
            }
            before = &e;
        });
    }
    if (listener_ != nullptr) {
        listener_->OnRulesChanged();
    }
}

MonitorRule* ConnectionManager::FirstRule() {
    Quor::SingleLock lock(ruleLock_);
    return rules_.First();
}

MonitorRule* ConnectionManager::NextRule() {
    Quor::SingleLock lock(ruleLock_);
    return rules_.Next();
}

void ConnectionManager::AddRule(std::unique_ptr<MonitorRule> rule) {
    {
        Quor::SingleLock lock(ruleLock_);
        rules_.Add(std::move(rule));
    }
    ReapplyRules();
}

void ConnectionManager::RemoveRule(MonitorRule* rule) {
    {
        Quor::SingleLock lock(ruleLock_);
        rules_.Remove(rule);
    }
    ReapplyRules();
}

void ConnectionManager::RemoveAllRules() {
    {
        Quor::SingleLock lock(ruleLock_);
        rules_.Clear();
    }
    ReapplyRules();
}

size_t ConnectionManager::RuleCount() {
    Quor::SingleLock lock(ruleLock_);
    return rules_.Size();
}

void ConnectionManager::EnableMonitor(bool enable) {
    if (enable == monitorOn_) {
        return;
    }
    monitorOn_ = enable;
    ReapplyRules();
}

void ConnectionManager::MatchRules(ConnectionEntry& entry) {
    if (!monitorOn_ || listener_ == nullptr) {
        return;
    }
    rules_.ForEachMatch(
        entry, [this, &entry](MonitorRule& rule) { listener_->OnRuleMatched(rule, entry); });
}

size_t ConnectionManager::TcpCount() const {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    return tcpList_.size();
}

size_t ConnectionManager::UdpCount() const {
    std::lock_guard<std::recursive_mutex> lock(listLock_);
    return udpList_.size();
}

ConnectionEntry* ConnectionManager::Find(int32_t protocol, const EndpointKey& key) const {
    const KeyIndex& index = protocol == ConnectionEntry::kTcp ? tcpIndex_ : udpIndex_;
    const KeyIndex::Slot* slot =
        index.Find(key.Hash(), [&key](const ConnectionEntry& e) { return key.Matches(e); });
    return slot == nullptr ? nullptr : slot->entry;
}

bool ConnectionManager::Holds(const ConnectionEntry* entry) const {
    return places_.FindEntry(AddressHash(entry), entry) != nullptr;
}

void ConnectionManager::SetPredecessor(ConnectionEntry& entry, ConnectionEntry* predecessor) {
    ConnectionEntry::LinkRecord& links = entry.links_;
    if (ConnectionEntry* old = entry.predecessor_; old != nullptr) {
        // Out of the old predecessor's chain of referrers.
        if (links.prevReferrer != nullptr) {
            links.prevReferrer->links_.nextReferrer = links.nextReferrer;
        } else {
            old->links_.firstReferrer = links.nextReferrer;
        }
        if (links.nextReferrer != nullptr) {
            links.nextReferrer->links_.prevReferrer = links.prevReferrer;
        }
        links.nextReferrer = nullptr;
        links.prevReferrer = nullptr;
    }
    entry.predecessor_ = predecessor;
    if (predecessor != nullptr) {
        ConnectionEntry::LinkRecord& their = predecessor->links_;
        links.nextReferrer = their.firstReferrer;
        if (their.firstReferrer != nullptr) {
            their.firstReferrer->links_.prevReferrer = &entry;
        }
        their.firstReferrer = &entry;
    }
}

void ConnectionManager::SetSuccessor(ConnectionEntry& entry, ConnectionEntry* successor) {
    if (entry.successor_ != nullptr) {
        entry.successor_->links_.successorOf = nullptr;
    }
    entry.successor_ = successor;
    if (successor != nullptr) {
        successor->links_.successorOf = &entry;
    }
}

void ConnectionManager::NotifyAdded(ConnectionEntry& e) {
    if (listener_ != nullptr) {
        listener_->OnConnectionAdded(e);
    }
}

void ConnectionManager::NotifyChanged(ConnectionEntry& e) {
    if (listener_ != nullptr) {
        listener_->OnConnectionChanged(e);
    }
}

void ConnectionManager::NotifyClosed(ConnectionEntry& e) {
    if (listener_ != nullptr) {
        listener_->OnConnectionClosed(e);
    }
}
