/*
 * Exercises ConnectionManager against FakeTables, whose `next` snapshot each refresh reads and
 * which persists until replaced. Each test fills TCP/UDP rows for IPv4 and IPv6, adding destroyed
 * sockets or per-table errors where needed. It then calls Refresh, or TakeSnapshot followed by
 * Merge, and checks two things: the added, changed and closed calls that a Recorder listener logs,
 * and the entries' status, state, ids and predecessor/successor links. Row, Tcp, Udp and On build
 * SocketRow values with ports in network order. TcpEntry and UdpEntry find entries by rebuilding
 * the key a row would produce. Closed entries are dropped by PurgeClosed once their highlight
 * countdown, aged by AgeHighlights, has ended.
 */
#include "../support/FakeTables.h"
#include "../support/TestAddr.h"
#include "core/engine/ConnectionManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/EndpointText.h"

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;

namespace {

// Builds a row from text addresses and host-order ports. Ports are stored through HostPortToNet,
// so reading an entry back needs NetPortToHost. inode and cookie keep the default-constructed
// values unless On sets them.
SocketRow Row(const char* local, uint16_t lport, const char* remote, uint16_t rport,
              int32_t state = platform::kStateEstablished, uint32_t pid = 100) {
    SocketRow r;
    r.localAddr = Addr(local).bytes;
    r.remoteAddr = Addr(remote).bytes;
    r.localPort = HostPortToNet(lport);
    r.remotePort = HostPortToNet(rport);
    r.state = state;
    r.pid = pid;
    return r;
}

// A TCP row 10.0.0.1:<lport> -> 10.0.0.2:<rport>.
SocketRow Tcp(uint16_t lport, int32_t state = platform::kStateEstablished, uint32_t pid = 100,
              uint16_t rport = 443) {
    // Every Tcp row shares the same two addresses. Within one test, entries are told apart by the
    // local port, the remote port and the socket identity.
    return Row("10.0.0.1", lport, "10.0.0.2", rport, state, pid);
}

// The row on the socket with this inode and cookie (0 unknown).
SocketRow On(SocketRow r, uint64_t inode, uint64_t cookie = 0) {
    // Takes the row by value so a freshly built Tcp(...) can be wrapped. The cases pass inode 0
    // for rows such as TIME_WAIT remains and destroyed sockets, leaving the cookie to identify
    // them.
    r.inode = inode;
    r.cookie = cookie;
    return r;
}

// A UDP endpoint 0.0.0.0:<lport>.
SocketRow Udp(uint16_t lport, uint32_t pid = 100) {
    // ConvertsEachTableKind shows that conversion forces the remote side of a UDP row anyway. So
    // only lport and pid matter here.
    return Row("0.0.0.0", lport, "0.0.0.0", 0, platform::kStateListen, pid);
}

// Records each call with the entry's values at the time of the call.
class Recorder : public IConnectListener {
public:
    // Lines are kept in call order, such as "added TCP:1" or "changed TCP:1 ESTABLISHED". Take
    // empties the log, so each step checks only its own calls.
    std::vector<std::string> log;
    // Optional hooks run after the line is logged. Tests use them to inspect the entry, or to
    // remove it from inside the callback.
    std::function<void(ConnectionEntry&)> onAdded, onClosed, onChanged;

    // Gives only the protocol and host-order local port, leaving out addresses and the remote
    // port. Two entries that differ only there therefore log identically, as in the
    // same-local-port case.
    static std::string Describe(const ConnectionEntry& e) {
        return std::string(ProtocolText(e.protocol)) + ":" +
               std::to_string(NetPortToHost(e.localPort));
    }
    void OnConnectionAdded(ConnectionEntry& e) override {
        log.push_back("added " + Describe(e));
        if (onAdded) {
            onAdded(e);
        }
    }
    void OnConnectionChanged(ConnectionEntry& e) override {
        // Logs the entry's new state through StateText, so a change line shows what the refresh
        // moved the entry to.
        log.push_back("changed " + Describe(e) + " " + std::string(StateText(e.state)));
        if (onChanged) {
            onChanged(e);
        }
    }
    void OnConnectionClosed(ConnectionEntry& e) override {
        log.push_back("closed " + Describe(e));
        if (onClosed) {
            onClosed(e);
        }
    }
    // Rule callbacks log without entry detail. Only whether and in what order they fire is
    // checked.
    void OnRuleMatched(MonitorRule&, ConnectionEntry&) override { log.push_back("matched"); }
    void OnRulesChanged() override { log.push_back("rules changed"); }
    // std::exchange returns the collected lines and leaves an empty log behind.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

// Each test gets a fresh FakeTables, a manager reading from it, and a recorder attached in SetUp.
// tables is declared first, so it is built before manager is constructed with it.
class ConnectionManagerTest : public ::testing::Test {
protected:
    FakeTables tables;
    ConnectionManager manager{tables};
    Recorder recorder;

    void SetUp() override { manager.SetListener(&recorder); }

    // Resets the whole next snapshot first, which also drops destroyed rows and errors set
    // earlier. It then fills all four tables. An omitted table becomes empty, and a refresh treats
    // that as every entry of that table gone.
    void Set(std::vector<SocketRow> tcp4, std::vector<SocketRow> tcp6 = {},
             std::vector<SocketRow> udp4 = {}, std::vector<SocketRow> udp6 = {}) {
        tables.next = TableSnapshot{};
        tables.next[TableKind::Tcp4] = std::move(tcp4);
        tables.next[TableKind::Tcp6] = std::move(tcp6);
        tables.next[TableKind::Udp4] = std::move(udp4);
        tables.next[TableKind::Udp6] = std::move(udp6);
    }
    // Refreshes and returns only the calls that refresh produced. Anything logged before it must
    // have been taken already.
    std::vector<std::string> RefreshLog() {
        manager.Refresh();
        return recorder.Take();
    }
    // Rebuilds the lookup key the way a refresh would. The state 1 and pid 0 passed here differ
    // from the rows actually merged, yet Find still succeeds, so the key depends only on the
    // endpoints. It returns null once the entry has been removed or purged.
    ConnectionEntry* TcpEntry(uint16_t lport, uint16_t rport = 443) {
        const ConnectionEntry e = ConnectionRowFrom(Tcp(lport, 1, 0, rport), TableKind::Tcp4);
        return manager.Find(ConnectionEntry::kTcp, EndpointKey::Of(e));
    }
    ConnectionEntry* UdpEntry(uint16_t lport) {
        const ConnectionEntry e = ConnectionRowFrom(Udp(lport), TableKind::Udp4);
        return manager.Find(ConnectionEntry::kUdp, EndpointKey::Of(e));
    }
    // Collects entries in list order: TCP entries first, then UDP, each in the order they were
    // added.
    std::vector<ConnectionEntry*> All() {
        std::vector<ConnectionEntry*> all;
        manager.ForEachEntry([&all](ConnectionEntry& e) { all.push_back(&e); });
        return all;
    }
};

using Log = std::vector<std::string>;

// A bare conversion carries id -1, normal status, no marks and no predecessor. An id and kNew
// status come only when a refresh adds the entry, as FirstRefresh shows.
TEST(ConnectionRowFrom, ConvertsEachTableKind) {
    const SocketRow v4 = Row("192.168.1.5", 5000, "93.184.216.34", 80, 5, 42);
    const SocketRow v6 = Row("fe80::1", 5001, "2001:db8::7", 443, 3, 43);
    struct Case {
        TableKind kind;
        SocketRow row;
        int32_t protocol;
        const char* local;
        const char* remote;
        uint16_t remotePort;
        int32_t state;
    };
    // TCP rows are expected to give protocol 2 and keep their remote side. UDP rows give protocol
    // 1 and state 2 whatever state the row carried (5 or 3 here).
    const Case cases[] = {
        {TableKind::Tcp4, v4, 2, "192.168.1.5", "93.184.216.34", 80, 5},
        {TableKind::Tcp6, v6, 2, "fe80::1", "2001:db8::7", 443, 3},
        // Endpoints: LISTEN with remote 0.0.0.0:0 (IPv4 even for an IPv6 endpoint),
        // whatever the row says about a remote side.
        {TableKind::Udp4, v4, 1, "192.168.1.5", "0.0.0.0", 0, 2},
        {TableKind::Udp6, v6, 1, "fe80::1", "0.0.0.0", 0, 2},
    };
    for (const Case& c : cases) {
        const ConnectionEntry e = ConnectionRowFrom(c.row, c.kind);
        // Labels failures with the address and table kind, because the same row is used for two
        // kinds.
        SCOPED_TRACE(c.local + std::string(" ") + std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(e.id, -1);
        EXPECT_EQ(e.protocol, c.protocol);
        EXPECT_EQ(AddressText(e.localAddr), c.local);
        EXPECT_EQ(e.localAddr.IsV6(), c.kind == TableKind::Tcp6 || c.kind == TableKind::Udp6);
        EXPECT_EQ(e.localAddr.scope, 0);
        EXPECT_EQ(e.localPort, c.row.localPort);
        EXPECT_EQ(AddressText(e.remoteAddr), c.remote);
        // Compared in network order: the entry keeps ports in the form the row holds them.
        EXPECT_EQ(e.remotePort, HostPortToNet(c.remotePort));
        EXPECT_EQ(e.state, c.state);
        EXPECT_EQ(e.pid, c.row.pid);
        EXPECT_EQ(e.status, ConnectionEntry::kNormal);
        EXPECT_EQ(e.marks, 0);
        EXPECT_EQ(e.Predecessor(), nullptr);
        EXPECT_TRUE(e.processName.empty());
    }
}

// Worked: five rows give ids 0 to 4 in table order Tcp4, Tcp6, Udp4, Udp6, with lastSeen 1 for the
// first refresh. The chain runs across the protocol boundary, so UDP:5's predecessor is the TCP:3
// entry.
TEST_F(ConnectionManagerTest, FirstRefreshAddsEveryRowInTableOrderChainedByPredecessor) {
    // The Udp6 row carries state 2 itself; the Udp4 row gets its state from Udp.
    Set({Tcp(1), Tcp(2)}, {Row("::1", 3, "::1", 4)}, {Udp(5)}, {Row("::", 6, "::", 0, 2)});
    EXPECT_EQ(RefreshLog(),
              (Log{"added TCP:1", "added TCP:2", "added TCP:3", "added UDP:5", "added UDP:6"}));
    const auto all = All();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(manager.TcpCount(), 3u);
    EXPECT_EQ(manager.UdpCount(), 2u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->id, static_cast<int32_t>(i));
        EXPECT_EQ(all[i]->status, ConnectionEntry::kNew);
        EXPECT_EQ(all[i]->lastSeen, 1);
        EXPECT_EQ(all[i]->Predecessor(), i == 0 ? nullptr : all[i - 1]);
        EXPECT_EQ(all[i]->Successor(), i + 1 == all.size() ? nullptr : all[i + 1]);
    }
}

// Each case runs refreshes over the given TCP tables and checks the calls of each.
TEST_F(ConnectionManagerTest, StatusTransitions) {
    // Each step replaces the whole snapshot, so any row a step does not list counts as gone for
    // that refresh.
    struct Step {
        std::vector<SocketRow> tcp4;
        Log expected;
        bool purgeAfter = false;                // close the highlight and purge after this step
        std::vector<SocketRow> destroyed = {};  // TCP sockets destroyed before this step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Short names keep the case table readable; all are platform TCP states.
    const int kSyn = platform::kStateSynSent, kEst = platform::kStateEstablished;
    const int kRcvd = platform::kStateSynRcvd, kWait = platform::kStateTimeWait;
    // Some worked examples. Inode 10 then 11 on the same endpoints closes the old entry and adds a
    // new one in one refresh. A row with inode 0 matches whatever entry holds its endpoints, and
    // an entry keeps the first inode it saw. With inodes at 0 the cookie decides, except that a
    // SYN_RCVD row's connection may appear under another cookie. Of duplicate keys only the first
    // row counts. A destroyed socket never seen in a table is added and closed in the same
    // refresh.
    const Case cases[] = {
        {"state change keeps the entry",
         {{{Tcp(1, kSyn)}, {"added TCP:1"}},
          {{Tcp(1, kEst)}, {"changed TCP:1 ESTABLISHED"}},
          {{Tcp(1, kEst)}, {}}}},
        {"gone once, then quiet",
         {{{Tcp(1), Tcp(2)}, {"added TCP:1", "added TCP:2"}},
          {{Tcp(2)}, {"closed TCP:1"}},
          {{Tcp(2)}, {}}}},
        {"comeback while closed stays closed, takes the state",
         {{{Tcp(1)}, {"added TCP:1"}},
          {{}, {"closed TCP:1"}},
          {{Tcp(1, kSyn)}, {"changed TCP:1 SYN_SENT"}},
          {{Tcp(1, kSyn)}, {}}}},
        {"comeback after purge is new",
         {{{Tcp(1)}, {"added TCP:1"}}, {{}, {"closed TCP:1"}, true}, {{Tcp(1)}, {"added TCP:1"}}}},
        {"added before closed within one refresh",
         {{{Tcp(1)}, {"added TCP:1"}}, {{Tcp(2)}, {"added TCP:2", "closed TCP:1"}}}},
        {"duplicate key: one entry, no flapping",
         {{{Tcp(1, kEst, 7), Tcp(1, kSyn, 8)}, {"added TCP:1"}},
          {{Tcp(1, kEst, 7), Tcp(1, kSyn, 8)}, {}},
          {{Tcp(1, kSyn, 8)}, {"changed TCP:1 SYN_SENT"}}}},
        {"same local port, other remote port is another entry",
         {{{Tcp(1, kEst, 100, 80), Tcp(1, kEst, 100, 81)}, {"added TCP:1", "added TCP:1"}}}},
        // The socket behind the endpoints.
        {"new inode on the same endpoints: closed and added in one refresh",
         {{{On(Tcp(1), 10)}, {"added TCP:1"}},
          {{On(Tcp(1), 11)}, {"closed TCP:1", "added TCP:1"}},
          {{On(Tcp(1), 11)}, {}},
          {{}, {"closed TCP:1"}}}},
        {"a new socket comes after the other rows of its protocol",
         {{{On(Tcp(1), 10), Tcp(2)}, {"added TCP:1", "added TCP:2"}},
          {{On(Tcp(1), 11), Tcp(2), Tcp(3)}, {"added TCP:3", "closed TCP:1", "added TCP:1"}}}},
        {"a closed entry is not revived by a new socket",
         {{{On(Tcp(1), 10)}, {"added TCP:1"}},
          {{}, {"closed TCP:1"}},
          {{On(Tcp(1, kSyn), 11)}, {"added TCP:1"}},
          {{On(Tcp(1, kSyn), 11)}, {}}}},
        {"a closed entry is revived by its own socket",
         {{{On(Tcp(1), 10)}, {"added TCP:1"}},
          {{}, {"closed TCP:1"}},
          {{On(Tcp(1, kSyn), 10)}, {"changed TCP:1 SYN_SENT"}}}},
        {"rows without a socket keep to the endpoints; an entry takes the first inode",
         {{{Tcp(1)}, {"added TCP:1"}},
          {{On(Tcp(1), 12)}, {}},
          {{Tcp(1, kWait)}, {"changed TCP:1 TIME_WAIT"}},
          {{On(Tcp(1), 13)}, {"closed TCP:1", "added TCP:1"}}}},
        {"without inodes the cookie decides; a TIME_WAIT remain keeps its cookie",
         {{{On(Tcp(1), 10, 5)}, {"added TCP:1"}},
          {{On(Tcp(1, kWait), 0, 5)}, {"changed TCP:1 TIME_WAIT"}},
          {{On(Tcp(1, kWait), 0, 6)}, {"closed TCP:1", "added TCP:1"}}}},
        {"a request socket becomes its connection under another cookie",
         {{{On(Tcp(1, kRcvd), 0, 5)}, {"added TCP:1"}},
          {{On(Tcp(1), 10, 6)}, {"changed TCP:1 ESTABLISHED"}}}},
        {"sockets sharing a port, listed in another order: nothing changes",
         {{{On(Tcp(1), 1), On(Tcp(1), 2)}, {"added TCP:1"}},
          {{On(Tcp(1), 2), On(Tcp(1), 1)}, {}},
          {{On(Tcp(1), 3), On(Tcp(1), 2), On(Tcp(1), 1)}, {}},
          {{On(Tcp(1), 2)}, {"closed TCP:1", "added TCP:1"}},
          {{On(Tcp(1), 1), On(Tcp(1), 2)}, {}}}},
        // Sockets the system reported destroyed.
        {"a socket that lived between two refreshes is added and closed",
         {{{Tcp(2)}, {"added TCP:2"}},
          {{Tcp(2)}, {"added TCP:1", "closed TCP:1"}, false, {On(Tcp(1), 0, 9)}},
          {{Tcp(2)}, {}}}},
        {"two such sockets on the same endpoints are two connections",
         {{{},
           {"added TCP:1", "closed TCP:1", "added TCP:1", "closed TCP:1"},
           false,
           {On(Tcp(1), 0, 7), On(Tcp(1), 0, 8)}}}},
        {"a destroyed socket that has an entry closes once",
         {{{On(Tcp(1), 10, 9)}, {"added TCP:1"}},
          {{}, {"closed TCP:1"}, false, {On(Tcp(1), 0, 9)}},
          {{}, {}}}},
        {"a destroyed socket still listed keeps to the table",
         {{{On(Tcp(1), 10, 9)}, {"added TCP:1"}},
          {{On(Tcp(1, kWait), 0, 9)},
           {"changed TCP:1 TIME_WAIT"},
           false,
           {On(Tcp(1, platform::kStateClosed), 0, 9)}}}},
        {"a socket told destroyed after its entry was deleted is not added again",
         {{{On(Tcp(1), 10, 9)}, {"added TCP:1"}},
          {{}, {"closed TCP:1"}, true},
          {{}, {}, false, {On(Tcp(1, platform::kStateClosed), 0, 9)}}}},
        {"a connection first listed in TIME_WAIT is not added again by its destroyed socket",
         {{{On(Tcp(1, kWait), 0, 21)},
           {"added TCP:1"},
           false,
           {On(Tcp(1, platform::kStateClosed), 0, 20)}},
          {{}, {"closed TCP:1"}}}},
        {"a connection that ended an older TIME_WAIT remain between refreshes is added",
         {{{On(Tcp(1, kWait), 0, 5)}, {"added TCP:1"}},
          {{},
           {"closed TCP:1", "added TCP:1", "closed TCP:1"},
           false,
           {On(Tcp(1, platform::kStateClosed), 0, 20)}}}},
        {"a destroyed socket whose endpoints went to a newer socket is known by its cookie",
         {{{On(Tcp(1), 10, 9)}, {"added TCP:1"}},
          {{On(Tcp(1), 11, 10)}, {"closed TCP:1", "added TCP:1"}, false, {On(Tcp(1), 0, 9)}}}},
        {"never bound, and aborted with its endpoints cleared: nothing to show",
         {{{},
           {},
           false,
           {On(Row("0.0.0.0", 0, "0.0.0.0", 0), 0, 3),
            On(Row("0.0.0.0", 1, "10.0.0.2", 0), 0, 4)}}}},
    };
    // Each case builds its own tables, manager and recorder, so ids, counters and closed entries
    // never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTables t;
        ConnectionManager m(t);
        Recorder r;
        m.SetListener(&r);
        int stepNo = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(stepNo++);
            // Starts from an empty snapshot, so destroyed rows from an earlier step are not
            // reported again.
            t.next = TableSnapshot{};
            t.next[TableKind::Tcp4] = s.tcp4;
            for (const SocketRow& d : s.destroyed) {
                t.next.destroyed.push_back({TableKind::Tcp4, d});
            }
            m.Refresh();
            EXPECT_EQ(r.Take(), s.expected);
            if (s.purgeAfter) {
                // Age first, then drop closed entries whose countdown ended. A row that returns
                // afterwards is then added as new instead of reviving the closed entry.
                m.AgeHighlights(1000);
                m.PurgeClosed();
            }
        }
    }
}

// Only state and lastSeen follow the new row. The entry stays the same object with id 0, keeps pid
// 7 (not the row's 9), keeps the hand-set name and stays kNew.
TEST_F(ConnectionManagerTest, StateChangeKeepsIdentityAndEverythingButState) {
    Set({Tcp(1, platform::kStateSynSent, 7)});
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:1"}));
    ConnectionEntry* e = TcpEntry(1);
    ASSERT_NE(e, nullptr);
    // Set by hand to show that a refresh does not overwrite it.
    e->processName = "a.out";
    Set({Tcp(1, platform::kStateEstablished, 9)});  // port reused by another process
    EXPECT_EQ(RefreshLog(), (Log{"changed TCP:1 ESTABLISHED"}));
    EXPECT_EQ(TcpEntry(1), e);
    EXPECT_EQ(e->id, 0);
    EXPECT_EQ(e->pid, 7u);
    EXPECT_EQ(e->processName, "a.out");
    EXPECT_EQ(e->status, ConnectionEntry::kNew);
    // lastSeen 2 is the second refresh, the one that saw the changed row.
    EXPECT_EQ(e->lastSeen, 2);
}

// A vanished row leaves its entry in place as kClosed with state 0, which StateText shows as N/A.
TEST_F(ConnectionManagerTest, GoneEntryIsClosedWithStateZero) {
    Set({Tcp(1)});
    manager.Refresh();
    ConnectionEntry* e = TcpEntry(1);
    Set({});
    manager.Refresh();
    EXPECT_EQ(e->status, ConnectionEntry::kClosed);
    EXPECT_EQ(e->state, 0);
    EXPECT_EQ(StateText(e->state), "N/A");
    // A closed entry whose row comes back stays closed until it is purged.
    Set({Tcp(1, platform::kStateTimeWait)});
    manager.Refresh();
    EXPECT_EQ(e->status, ConnectionEntry::kClosed);
    EXPECT_EQ(e->state, platform::kStateTimeWait);
    // lastSeen keeps following the refresh count even for a closed entry.
    EXPECT_EQ(e->lastSeen, 3);
}

// The second row with the same endpoints adds nothing, and its pid 12 never replaces the first
// row's 11.
TEST_F(ConnectionManagerTest, DuplicateRowsMakeOneEntryWithTheFirstRowsPid) {
    Set({}, {}, {Udp(53, 11), Udp(53, 12)});
    EXPECT_EQ(RefreshLog(), (Log{"added UDP:53"}));
    EXPECT_EQ(manager.UdpCount(), 1u);
    EXPECT_EQ(UdpEntry(53)->pid, 11u);
}

TEST_F(ConnectionManagerTest, Ipv4AndIpv6WithTheSameLeadingBytesAreDifferentEntries) {
    // ::a00:1 holds 10.0.0.1's bytes at the end; 0a00:0001:: holds them at the start.
    Set({Row("10.0.0.1", 1, "10.0.0.2", 2)}, {Row("a00:1::", 1, "a00:2::", 2)});
    // Two adds for the same port show that the address family is part of the key.
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:1", "added TCP:1"}));
    EXPECT_EQ(manager.TcpCount(), 2u);
}

TEST_F(ConnectionManagerTest, TableErrorReportsItsEntriesGoneAndTheyComeBackAsNew) {
    Set({Tcp(1)}, {Row("::1", 2, "::1", 3)});
    manager.Refresh();
    recorder.Take();
    ConnectionEntry* v6 =
        manager.Find(ConnectionEntry::kTcp,
                     EndpointKey::Of(ConnectionRowFrom(Row("::1", 2, "::1", 3), TableKind::Tcp6)));
    ASSERT_NE(v6, nullptr);

    // A failed table holds no rows; rows it might still carry are not trusted.
    tables.next.error[static_cast<size_t>(TableKind::Tcp6)] = 105;
    // Only the IPv6 entry closes. The Tcp4 row, still in the unchanged next snapshot, keeps its
    // entry.
    EXPECT_EQ(RefreshLog(), (Log{"closed TCP:2"}));
    EXPECT_EQ(v6->status, ConnectionEntry::kClosed);

    // Purging first matters: a closed entry that is still held would take the returning row as a
    // change, not an add.
    manager.AgeHighlights(1000);
    manager.PurgeClosed();
    EXPECT_FALSE(manager.Holds(v6));
    // Clearing the error lets the Tcp6 table's row be read again.
    tables.next.error = {};
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:2"}));
    EXPECT_EQ(manager.TcpCount(), 2u);
}

// Within one refresh, TCP is merged and its gone entries closed before UDP is touched. In each
// protocol, adds from both families come before the closes.
TEST_F(ConnectionManagerTest, EventOrderAcrossTablesAndLists) {
    Set({Tcp(1)}, {}, {Udp(2)});
    manager.Refresh();
    recorder.Take();
    Set({Tcp(3)}, {Row("::1", 4, "::1", 5)}, {Udp(6)}, {Row("::", 7, "::", 0)});
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:3", "added TCP:4", "closed TCP:1", "added UDP:6",
                                 "added UDP:7", "closed UDP:2"}));
}

TEST_F(ConnectionManagerTest, PredecessorIsTheEntryOfThePreviousRowFoundOrNew) {
    Set({Tcp(1), Tcp(3)}, {}, {Udp(9)});
    manager.Refresh();
    ConnectionEntry* e1 = TcpEntry(1);
    ConnectionEntry* e3 = TcpEntry(3);
    // Ports 2 and 8 are new. Each links to the entry of the row before it in this refresh, whether
    // that entry was found or new.
    Set({Tcp(1), Tcp(2), Tcp(3)}, {}, {Udp(8), Udp(9)});
    manager.Refresh();
    ConnectionEntry* e2 = TcpEntry(2);
    ConnectionEntry* u8 = UdpEntry(8);
    EXPECT_EQ(e2->Predecessor(), e1);
    EXPECT_EQ(e1->Successor(), e2);
    // Crosses from the TCP list into the UDP list.
    EXPECT_EQ(u8->Predecessor(), e3);
    EXPECT_EQ(e3->Successor(), u8);
    EXPECT_EQ(e3->Predecessor(), e1);  // a found entry keeps its link
}

TEST_F(ConnectionManagerTest, RemovingAnEntryClearsEveryLinkToIt) {
    // Three refreshes each create an entry right after entry 1, so three entries name
    // it as predecessor while it names only the last as successor.
    Set({Tcp(1), Tcp(2)});
    manager.Refresh();
    Set({Tcp(1), Tcp(3), Tcp(2)});
    manager.Refresh();
    Set({Tcp(1), Tcp(4), Tcp(3), Tcp(2)});
    manager.Refresh();
    ConnectionEntry* e1 = TcpEntry(1);
    ConnectionEntry* e2 = TcpEntry(2);
    ConnectionEntry* e3 = TcpEntry(3);
    ConnectionEntry* e4 = TcpEntry(4);
    ASSERT_EQ(e2->Predecessor(), e1);
    ASSERT_EQ(e3->Predecessor(), e1);
    ASSERT_EQ(e4->Predecessor(), e1);
    ASSERT_EQ(e1->Successor(), e4);

    // Removal must clear every back-link to e1, not only the link from its one named successor.
    // Otherwise e2 and e3 would keep pointing at a deleted entry.
    manager.RemoveEntry(e1);
    EXPECT_FALSE(manager.Holds(e1));
    EXPECT_EQ(e2->Predecessor(), nullptr);
    EXPECT_EQ(e3->Predecessor(), nullptr);
    EXPECT_EQ(e4->Predecessor(), nullptr);
    // Only e1 left: the three entries that named it stay in the list.
    EXPECT_EQ(manager.TcpCount(), 3u);

    // The successor side: removing the new entry clears its predecessor's successor.
    Set({Tcp(2), Tcp(5)});
    manager.Refresh();
    ConnectionEntry* e5 = TcpEntry(5);
    ASSERT_EQ(e2->Successor(), e5);
    manager.RemoveEntry(e5);
    EXPECT_EQ(e2->Successor(), nullptr);

    // Unknown pointers and repeats are ignored.
    ConnectionEntry stranger;
    manager.RemoveEntry(&stranger);
    manager.RemoveEntry(nullptr);
    EXPECT_EQ(manager.TcpCount(), 3u);
}

TEST_F(ConnectionManagerTest, RemoveEntryTakesItOutOfItsListAndIndex) {
    Set({Tcp(1)}, {}, {Udp(1)});
    manager.Refresh();
    ConnectionEntry* u = UdpEntry(1);
    // Removing the UDP entry leaves the TCP entry on the same port number alone; protocol keeps
    // the lists and indexes apart.
    manager.RemoveEntry(u);
    EXPECT_EQ(manager.UdpCount(), 0u);
    EXPECT_EQ(manager.TcpCount(), 1u);
    EXPECT_EQ(UdpEntry(1), nullptr);
    EXPECT_NE(TcpEntry(1), nullptr);
    // Drops earlier calls so the refresh below is checked on its own.
    recorder.Take();
    // Still in the table, so the next refresh brings it back as new.
    EXPECT_EQ(RefreshLog(), (Log{"added UDP:1"}));
}

// Closed entries stay while their countdown runs. Worked: e1 goes 2000 to 1000 after one tick
// (held), then ends (purged). e2 goes 1500 to 500, then a 1000 tick ends it even though only 500
// remained.
TEST_F(ConnectionManagerTest, PurgeWaitsForTheHighlightToEnd) {
    Set({Tcp(1), Tcp(2), Tcp(3)});
    manager.Refresh();
    Set({Tcp(3)});
    manager.Refresh();
    ConnectionEntry* e1 = TcpEntry(1);
    ConnectionEntry* e2 = TcpEntry(2);
    ConnectionEntry* e3 = TcpEntry(3);
    e1->highlight = 2000;
    e2->highlight = 1500;  // not a whole number of ticks
    e3->highlight = 0;     // open: never purged
    struct Tick {
        bool e1Held, e2Held;
        uint32_t e1Left, e2Left;
    };
    // Row one is the state after the first tick, row two after the second.
    const Tick ticks[] = {{true, true, 1000, 500}, {false, false, 0, 0}};
    for (const Tick& t : ticks) {
        manager.AgeHighlights(1000);
        if (t.e1Held) {
            EXPECT_EQ(e1->highlight, t.e1Left);
        }
        if (t.e2Held) {
            EXPECT_EQ(e2->highlight, t.e2Left);
        }
        manager.PurgeClosed();
        EXPECT_EQ(manager.Holds(e1), t.e1Held);
        EXPECT_EQ(manager.Holds(e2), t.e2Held);
        EXPECT_TRUE(manager.Holds(e3));
        EXPECT_EQ(e3->highlight, 0u);  // an ended countdown stays at 0
    }
}

// Each tick hands on exactly the entries whose countdown ended in it (new ones whose
// highlight is over, closed ones about to be purged), and ages only entries that are new,
// closed or given a highlight: an old entry's countdown stays untouched.
TEST_F(ConnectionManagerTest, SettledEntriesAreThoseWhoseHighlightEnded) {
    // One tick with nothing highlighted takes both entries out of the new state. Port 1 is old by
    // the time the second refresh runs.
    Set({Tcp(1), Tcp(2)});
    manager.Refresh();
    manager.AgeHighlights(1000);
    manager.PurgeClosed();
    ConnectionEntry* old = TcpEntry(1);
    ConnectionEntry* closing = TcpEntry(2);
    // Port 2 is missing, so its entry closes; ports 3 and 4 are added.
    Set({Tcp(1), Tcp(3), Tcp(4)});
    manager.Refresh();
    ConnectionEntry* fresh = TcpEntry(3);
    ConnectionEntry* late = TcpEntry(4);
    closing->highlight = 2000;            // as a view sets it when told of the close
    fresh->highlight = 1000;              // a new entry's highlight
    manager.StartHighlight(*late, 3000);  // given one explicitly
    auto settled = [this] {
        std::set<uint16_t> ports;
        manager.ForEachSettled(
            [&ports](ConnectionEntry& e) { ports.insert(NetPortToHost(e.localPort)); });
        return ports;
    };
    // Worked: fresh (1000) ends on tick 1, closing (2000) on tick 2 and is then purged, late
    // (3000) on tick 3. The fourth tick settles nothing. settled() is read before PurgeClosed, so
    // the closing entry can still be reported.
    const std::set<uint16_t> ticks[] = {{3}, {2}, {4}, {}};
    for (const auto& expected : ticks) {
        manager.AgeHighlights(1000);
        EXPECT_EQ(settled(), expected);
        manager.PurgeClosed();
    }
    EXPECT_FALSE(manager.Holds(closing));
    EXPECT_TRUE(manager.Holds(fresh));
    EXPECT_TRUE(manager.Holds(late));
    old->highlight = 5000;  // not new, not closed, not started: nobody ages it
    manager.AgeHighlights(1000);
    EXPECT_EQ(old->highlight, 5000u);
    // Starting a highlight makes an old entry age, and it settles when that countdown ends.
    manager.StartHighlight(*old, 1000);
    manager.AgeHighlights(1000);
    EXPECT_EQ(settled(), (std::set<uint16_t>{1}));
}

// OnRulesChanged fires only when the UDP setting actually changes.
TEST_F(ConnectionManagerTest, UdpSwitch) {
    Set({Tcp(1)}, {}, {Udp(2)});
    manager.Refresh();
    ConnectionEntry* u2 = UdpEntry(2);
    recorder.Take();

    manager.SetShowUdp(false);
    EXPECT_EQ(recorder.Take(), (Log{"rules changed"}));
    manager.SetShowUdp(false);  // unchanged: nothing
    EXPECT_TRUE(recorder.Take().empty());

    // Off: no UDP rows merged, none reported gone, nothing aged or purged.
    Set({Tcp(1)}, {}, {Udp(3)});
    EXPECT_TRUE(RefreshLog().empty());
    EXPECT_EQ(manager.UdpCount(), 1u);
    EXPECT_EQ(u2->status, ConnectionEntry::kNew);
    // Forced closed with a highlight to show that ageing and purging skip UDP entries while UDP is
    // off.
    u2->status = ConnectionEntry::kClosed;
    u2->highlight = 1000;
    manager.AgeHighlights(1000);
    manager.PurgeClosed();
    EXPECT_EQ(u2->highlight, 1000u);
    EXPECT_TRUE(manager.Holds(u2));
    // Put back to kNew so that, with UDP on again, the refresh meets an ordinary live entry and
    // closes it.
    u2->status = ConnectionEntry::kNew;

    manager.SetShowUdp(true);
    EXPECT_EQ(recorder.Take(), (Log{"rules changed"}));
    // Back on, the next refresh merges the UDP tables it skipped: port 3 is added and the missing
    // port 2 is closed.
    EXPECT_EQ(RefreshLog(), (Log{"added UDP:3", "closed UDP:2"}));
}

// Only entries marked in view are announced again, as adds, in list order with TCP before UDP.
TEST_F(ConnectionManagerTest, ReannounceVisibleAnnouncesEntriesInViewInListOrder) {
    Set({Tcp(1), Tcp(2)}, {}, {Udp(3), Udp(4)});
    manager.Refresh();
    recorder.Take();
    for (ConnectionEntry* e : {TcpEntry(2), UdpEntry(3)}) {
        e->SetMark(ConnectionEntry::kMarkInView, true);
    }
    // The listener may read the counts from inside the walk, which holds the list lock.
    std::vector<size_t> counts;
    recorder.onAdded = [&](ConnectionEntry&) {
        counts.push_back(manager.TcpCount() + manager.UdpCount());
    };
    manager.ReannounceVisible();
    EXPECT_EQ(recorder.Take(), (Log{"added TCP:2", "added UDP:3"}));
    // Both calls count all four entries, so the walk adds nothing to the lists.
    EXPECT_EQ(counts, (std::vector<size_t>{4, 4}));
}

TEST_F(ConnectionManagerTest, ReapplyRulesUndoesRuleEffects) {
    Set({Tcp(1), Tcp(2), Tcp(3)}, {}, {Udp(4)});
    manager.Refresh();
    recorder.Take();
    ConnectionEntry* e1 = TcpEntry(1);
    ConnectionEntry* e2 = TcpEntry(2);
    ConnectionEntry* e3 = TcpEntry(3);
    ConnectionEntry* u4 = UdpEntry(4);
    // e2 hidden and out of view; e3 hidden but still in view; u4 styled.
    e2->SetMark(ConnectionEntry::kMarkHidden, true);
    e3->SetMark(ConnectionEntry::kMarkHidden, true);
    e3->SetMark(ConnectionEntry::kMarkInView, true);
    // Closed while hidden, to check that reapplying does not reset its status.
    e3->status = ConnectionEntry::kClosed;
    u4->styled = true;
    // Clears e2's predecessor, so the link check below starts from a known break.
    manager.RemoveEntry(e1);  // e2 loses its predecessor
    ASSERT_EQ(e2->Predecessor(), nullptr);

    manager.ReapplyRules();
    // The listener matches and brings back rows itself: nothing is announced.
    EXPECT_EQ(recorder.Take(), (Log{"rules changed"}));
    for (ConnectionEntry* e : {e2, e3}) {
        EXPECT_FALSE(e->HasMark(ConnectionEntry::kMarkHidden));
    }
    // e2 was hidden, so it returns as kNormal, while the unhidden u4 keeps its kNew status.
    EXPECT_EQ(e2->status, ConnectionEntry::kNormal);
    // A closed entry stays closed: it must not be found gone a second time.
    EXPECT_EQ(e3->status, ConnectionEntry::kClosed);
    EXPECT_FALSE(u4->styled);
    EXPECT_EQ(u4->status, ConnectionEntry::kNew);  // not hidden: untouched
    EXPECT_EQ(e3->Predecessor(), e2);              // the entry walked before it
    // The new link is tracked: deleting e2 clears it.
    manager.RemoveEntry(e2);
    EXPECT_EQ(e3->Predecessor(), nullptr);
}

// The old entry of reused endpoints leaves the key index; its purge must not take the
// new entry's place there, or the next refresh would add the connection again.
TEST_F(ConnectionManagerTest, ReusedEndpointsKeepOneEntryPerSocket) {
    // First socket: pid 7, inode 10. The next snapshot uses the same endpoints with inode 11 and
    // pid 8.
    Set({On(Tcp(1, platform::kStateEstablished, 7), 10)});
    manager.Refresh();
    ConnectionEntry* first = TcpEntry(1);
    ASSERT_NE(first, nullptr);
    Set({On(Tcp(1, platform::kStateSynSent, 8), 11)});
    recorder.Take();
    // The old entry closes before the new one is added, within a single refresh.
    EXPECT_EQ(RefreshLog(), (Log{"closed TCP:1", "added TCP:1"}));
    ConnectionEntry* second = TcpEntry(1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(first->status, ConnectionEntry::kClosed);
    // The closed entry keeps its own inode 10; only its state drops to 0.
    EXPECT_EQ(first->state, 0);
    EXPECT_EQ(first->inode, 10u);
    EXPECT_EQ(second->status, ConnectionEntry::kNew);
    EXPECT_EQ(second->pid, 8u);
    EXPECT_EQ(second->inode, 11u);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(manager.TcpCount(), 2u);

    manager.PurgeClosed();  // no view set a highlight: the closed one goes
    EXPECT_FALSE(manager.Holds(first));
    EXPECT_EQ(TcpEntry(1), second);
    // Empty log: the index still points at the second entry, so its row is not added again.
    EXPECT_TRUE(RefreshLog().empty());
    manager.RemoveEntry(second);
    EXPECT_EQ(TcpEntry(1), nullptr);
    // After the second entry is removed, the still-listed row comes back as a fresh add.
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:1"}));
}

// A destroyed socket never seen in a table is added then closed in one refresh. The add call sees
// status 1, state 1 and, as pid, the largest uint32 value instead of the row's 42. The close call
// sees status 2 and state 0.
TEST_F(ConnectionManagerTest, ShortLivedSocketIsAddedWithoutOwnerThenClosed) {
    std::vector<std::string> seen;
    recorder.onAdded = [&seen](ConnectionEntry& e) {
        seen.push_back("added pid " + std::to_string(e.pid) + " status " +
                       std::to_string(e.status) + " state " + std::to_string(e.state));
    };
    recorder.onClosed = [&seen](ConnectionEntry& e) {
        seen.push_back("closed status " + std::to_string(e.status) + " state " +
                       std::to_string(e.state));
    };
    Set({}, {}, {}, {});
    tables.next.destroyed = {{TableKind::Tcp6, On(Row("::1", 5, "::1", 6, 1, 42), 0, 3)},
                             {TableKind::Udp4, On(Udp(7, 42), 0, 4)}};
    // With UDP off, the destroyed Udp4 row is ignored and no UDP entry appears.
    manager.SetShowUdp(false);
    recorder.Take();
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:5", "closed TCP:5"}));  // UDP is off
    EXPECT_EQ(seen, (std::vector<std::string>{"added pid 4294967295 status 1 state 1",
                                              "closed status 2 state 0"}));
    // The short-lived TCP entry stays in the list as closed until it is purged.
    EXPECT_EQ(manager.TcpCount(), 1u);
    EXPECT_EQ(manager.UdpCount(), 0u);

    // Removed by the listener as it is added: no close for it.
    recorder.onAdded = [this](ConnectionEntry& e) { manager.RemoveEntry(&e); };
    tables.next.destroyed = {{TableKind::Tcp4, On(Tcp(8), 0, 5)}};
    // No close line: once the listener removed the entry during the add call, the manager skips
    // its close.
    EXPECT_EQ(RefreshLog(), (Log{"added TCP:8"}));
}

TEST_F(ConnectionManagerTest, ListenerMayRemoveTheEntryItIsGiven) {
    // Added: the removed entry cannot become the next row's predecessor.
    recorder.onAdded = [this](ConnectionEntry& e) {
        if (NetPortToHost(e.localPort) == 1) {
            manager.RemoveEntry(&e);
        }
    };
    Set({Tcp(1), Tcp(2)});
    manager.Refresh();
    EXPECT_EQ(TcpEntry(1), nullptr);
    ASSERT_NE(TcpEntry(2), nullptr);
    // Port 1's entry would have been port 2's predecessor; having been removed during its add
    // call, it leaves the link null.
    EXPECT_EQ(TcpEntry(2)->Predecessor(), nullptr);

    // Changed and closed.
    recorder.onAdded = nullptr;
    recorder.onChanged = [this](ConnectionEntry& e) { manager.RemoveEntry(&e); };
    recorder.onClosed = [this](ConnectionEntry& e) { manager.RemoveEntry(&e); };
    // Port 2 changes state and is removed in the change call; port 3 is added and kept.
    Set({Tcp(2, platform::kStateFinWait1), Tcp(3)});
    manager.Refresh();
    EXPECT_EQ(TcpEntry(2), nullptr);
    EXPECT_NE(TcpEntry(3), nullptr);
    // Everything is missing, so port 3 closes and the close callback removes it too.
    Set({});
    manager.Refresh();
    EXPECT_EQ(manager.TcpCount(), 0u);
    // The log still records each call, because Recorder logs before running the hook.
    EXPECT_EQ(recorder.Take(), (Log{"added TCP:1", "added TCP:2", "changed TCP:2 FIN_WAIT1",
                                    "added TCP:3", "closed TCP:3"}));
}

// Without a listener, refreshes still add entries and close the missing ones, and nothing reaches
// the recorder.
TEST_F(ConnectionManagerTest, WithoutListenerTheListsStillFill) {
    manager.SetListener(nullptr);
    Set({Tcp(1)}, {}, {Udp(2)});
    manager.Refresh();
    Set({});
    manager.Refresh();
    EXPECT_EQ(manager.TcpCount(), 1u);
    EXPECT_EQ(TcpEntry(1)->status, ConnectionEntry::kClosed);
    EXPECT_TRUE(recorder.log.empty());
}

// TakeSnapshot fills the snapshot without notifying anyone or advancing RefreshCounter. Merge, run
// on this thread, emits the calls and moves the counter from 0 to 1.
TEST_F(ConnectionManagerTest, SnapshotOnAnotherThreadThenMergeHere) {
    Set({Tcp(1)}, {}, {Udp(2)});
    TableSnapshot snapshot;
    std::thread worker([&] { manager.TakeSnapshot(snapshot); });
    // Joined before Merge so the snapshot is complete when it is read.
    worker.join();
    EXPECT_TRUE(recorder.log.empty());  // taking a snapshot tells nobody anything
    EXPECT_EQ(manager.RefreshCounter(), 0);
    manager.Merge(snapshot);
    EXPECT_EQ(recorder.Take(), (Log{"added TCP:1", "added UDP:2"}));
    EXPECT_EQ(manager.RefreshCounter(), 1);
}

TEST_F(ConnectionManagerTest, OwnerPidsAvailableComesFromTheTables) {
    FakeTables noPids;
    noPids.ownerPids = false;
    // The manager reports whatever the tables' ownerPids flag says.
    EXPECT_TRUE(ConnectionManager(tables).OwnerPidsAvailable());
    EXPECT_FALSE(ConnectionManager(noPids).OwnerPidsAvailable());
}

TEST_F(ConnectionManagerTest, ManyRowsMergeAndCloseCompletely) {
    // Large enough that a quadratic merge would be felt; checks the index stays right
    // when half the rows go and new ones arrive.
    std::vector<SocketRow> rows;
    // Ports 1 to 20000 fit in uint16_t; so do 10001 to 30000 below.
    for (uint16_t p = 1; p <= 20000; ++p) {
        rows.push_back(Tcp(p));
    }
    manager.SetListener(nullptr);
    Set(rows);
    manager.Refresh();
    EXPECT_EQ(manager.TcpCount(), 20000u);
    std::vector<SocketRow> next;
    for (uint16_t p = 10001; p <= 30000; ++p) {
        next.push_back(Tcp(p));
    }
    Set(next);
    manager.Refresh();
    manager.AgeHighlights(1000);
    manager.PurgeClosed();
    // Worked: ports 1 to 10000 close and are purged, 10000 new ports arrive, leaving 20000
    // entries.
    EXPECT_EQ(manager.TcpCount(), 20000u);
    EXPECT_EQ(TcpEntry(10000), nullptr);
    // Port 10001 was the 10001st row of the first refresh, so it has id 10000 and keeps it.
    EXPECT_EQ(TcpEntry(10001)->id, 10000);
    // Port 20001 is new, and its predecessor is the entry of the row before it, port 20000, which
    // was found.
    EXPECT_EQ(TcpEntry(20001)->Predecessor(), TcpEntry(20000));
}

TEST(ConnectionManagerInstance, IsOneObject) {
    // Instance hands back the same object on each call.
    EXPECT_EQ(&ConnectionManager::Instance(), &ConnectionManager::Instance());
}

}  // namespace
