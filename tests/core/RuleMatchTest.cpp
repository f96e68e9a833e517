/*
 * Tests rule matching and the rule collection. The first part covers MonitorRule defaults and
 * equality, RuleSet::Matches on one-condition rules against hand-built entries, case-blind
 * substring search, and RuleSet's cursor during removal. The second part runs ConnectionManager
 * over FakeTables rows, with MiniPage as listener: each added entry is matched, its actions are
 * applied, and visible entries are kept as rows. Adding, removing or switching rules ends in
 * OnRulesChanged, which rematches every entry, so the tests assert on row order and on the order
 * in which rules fired.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/FakeTables.h"
#include "../support/TestAddr.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "core/rules/RuleSet.h"

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;

namespace {

// Ports are converted to network order. Process, a mixed-case host and a country are filled in so
// the text conditions have something to match.
ConnectionEntry Tcp(const char* local, uint16_t lport, const char* remote, uint16_t rport,
                    int32_t state = platform::kStateEstablished) {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kTcp;
    e.localAddr = Addr(local);
    e.localPort = HostPortToNet(lport);
    e.remoteAddr = Addr(remote);
    e.remotePort = HostPortToNet(rport);
    e.state = state;
    e.processName = "firefox.exe";
    e.hostName = "www.Example.COM";
    e.countryName = "Germany";
    return e;
}

// A UDP entry on a wildcard local address in the LISTEN state, with no remote end, host or
// country.
ConnectionEntry Udp(uint16_t lport) {
    ConnectionEntry e;
    e.protocol = ConnectionEntry::kUdp;
    e.localAddr = Addr("0.0.0.0");
    e.localPort = HostPortToNet(lport);
    e.state = platform::kStateListen;
    e.processName = "dnsmasq";
    return e;
}

MonitorRule Enabled() {
    return MonitorRule("r", true);
}

}  // namespace

// A default rule is disabled, shows a command window and has no actions. Both colours are absent,
// but BackColor keeps the value 0xFFFFFF.
TEST(MonitorRule, DefaultsAndEquality) {
    const MonitorRule d;
    EXPECT_FALSE(d.Enabled);
    EXPECT_TRUE(d.CommandWindow);
    EXPECT_FALSE(d.TextColor.present);
    EXPECT_EQ(d.TextColor.value, 0u);
    EXPECT_FALSE(d.BackColor.present);
    EXPECT_EQ(d.BackColor.value, 0xFFFFFFu);
    EXPECT_EQ(d.Actions, 0u);

    const MonitorRule named("x", true);
    EXPECT_EQ(named.Name, "x");
    EXPECT_TRUE(named.Enabled);

    MonitorRule a = named;
    EXPECT_EQ(a, named);
    // An absent optional's value does not count; a present one's does.
    a.LocalPort.value = 80;
    EXPECT_EQ(a, named);
    a.LocalPort.present = true;
    EXPECT_NE(a, named);
    MonitorRule b = named;
    b.Name = "X";  // texts compare case-sensitively
    EXPECT_NE(b, named);
    MonitorRule c = named;
    c.CommandWindow = false;
    EXPECT_NE(c, named);
}

TEST(RuleSet, MatchesTable) {
    const ConnectionEntry tcp = Tcp("10.0.0.1", 5000, "93.184.216.34", 80);
    const ConnectionEntry tcp6 = Tcp("2001:db8::1", 5000, "2001:db8::2", 443);
    const ConnectionEntry udp = Udp(53);
    ConnectionEntry gone = tcp;
    // State 0 is the one value that a State condition of 0 matches.
    gone.state = 0;
    ConnectionEntry noCountry = tcp;
    noCountry.countryName.clear();
    noCountry.hostName.clear();  // not resolved yet either
    // Owned by a service inside a container, talking to a known network.
    ConnectionEntry owned = tcp;
    // The unit comes from a cgroup path interned in the shared unit table: a service inside a
    // container scope. asn and org fill in the organisation.
    owned.unit = CgroupUnitTable::Instance().Intern("/system.slice/docker-" + std::string(64, 'a') +
                                                    ".scope/system.slice/nginx.service");
    owned.asn = 15169;
    owned.org = "Google LLC";

    struct Case {
        const char* what;
        void (*set)(MonitorRule&);
        const ConnectionEntry* entry;
        bool matches;
    };
    // As these cases show, remote address, remote port and host name do not apply to UDP; an empty
    // country matches only entries without one; and protocol 0 means any, 1 UDP and 2 TCP.
    const Case cases[] = {
        {"no conditions, TCP", [](MonitorRule&) {}, &tcp, true},
        {"no conditions, UDP", [](MonitorRule&) {}, &udp, true},
        {"disabled", [](MonitorRule& r) { r.Enabled = false; }, &tcp, false},
        {"remote port 80 on TCP :80", [](MonitorRule& r) { r.RemotePort.Set(HostPortToNet(80)); },
         &tcp, true},
        {"remote port 80 on TCP :443", [](MonitorRule& r) { r.RemotePort.Set(HostPortToNet(80)); },
         &tcp6, false},
        {"remote port 80 on UDP", [](MonitorRule& r) { r.RemotePort.Set(HostPortToNet(80)); }, &udp,
         true},
        {"remote address and host name ignored for UDP",
         [](MonitorRule& r) {
             // Both conditions would fail on a TCP entry, but the UDP entry has no remote end or
             // host to compare.
             r.RemoteAddr.Set(Addr("1.2.3.4"));
             r.Hostname.Set("nothing");
         },
         &udp, true},
        {"process FIRE in firefox.exe", [](MonitorRule& r) { r.Process.Set("FIRE"); }, &tcp, true},
        {"process fragment missing", [](MonitorRule& r) { r.Process.Set("chrome"); }, &tcp, false},
        {"empty process fragment", [](MonitorRule& r) { r.Process.Set(""); }, &tcp, true},
        {"host fragment any case", [](MonitorRule& r) { r.Hostname.Set("example.com"); }, &tcp,
         true},
        {"host fragment on unresolved", [](MonitorRule& r) { r.Hostname.Set("x"); }, &noCountry,
         false},
        {"country exact", [](MonitorRule& r) { r.Country.Set("Germany"); }, &tcp, true},
        {"country in lower case", [](MonitorRule& r) { r.Country.Set("germany"); }, &tcp, false},
        {"empty country, entry has one", [](MonitorRule& r) { r.Country.Set(""); }, &tcp, false},
        {"empty country, entry has none", [](MonitorRule& r) { r.Country.Set(""); }, &noCountry,
         true},
        {"empty country, UDP", [](MonitorRule& r) { r.Country.Set(""); }, &udp, true},
        {"state LISTEN on UDP", [](MonitorRule& r) { r.State.Set(platform::kStateListen); }, &udp,
         true},
        {"state 0 on live", [](MonitorRule& r) { r.State.Set(0); }, &tcp, false},
        {"state 0 on gone", [](MonitorRule& r) { r.State.Set(0); }, &gone, true},
        {"proto 0 restricts nothing", [](MonitorRule& r) { r.Proto.Set(0); }, &udp, true},
        {"proto TCP on UDP", [](MonitorRule& r) { r.Proto.Set(2); }, &udp, false},
        {"proto UDP on UDP", [](MonitorRule& r) { r.Proto.Set(1); }, &udp, true},
        {"local address equal", [](MonitorRule& r) { r.LocalAddr.Set(Addr("10.0.0.1")); }, &tcp,
         true},
        {"local address differs", [](MonitorRule& r) { r.LocalAddr.Set(Addr("10.0.0.2")); }, &tcp,
         false},
        {"local port differs", [](MonitorRule& r) { r.LocalPort.Set(HostPortToNet(5001)); }, &tcp,
         false},
        // Whole IPv6 addresses: the first 32 bits alike is not enough.
        {"IPv6 remote, same prefix", [](MonitorRule& r) { r.RemoteAddr.Set(Addr("2001:db8::3")); },
         &tcp6, false},
        {"IPv6 remote, equal", [](MonitorRule& r) { r.RemoteAddr.Set(Addr("2001:db8::2")); }, &tcp6,
         true},
        // Family counts: 32.1.13.184 has the bytes 2001:0db8 begins with.
        {"IPv4 rule against IPv6 entry",
         [](MonitorRule& r) { r.LocalAddr.Set(Addr("32.1.13.184")); }, &tcp6, false},
        {"unit fragment any case", [](MonitorRule& r) { r.Unit.Set("NGINX"); }, &owned, true},
        {"unit by its container", [](MonitorRule& r) { r.Unit.Set("docker aaaa"); }, &owned, true},
        {"unit fragment missing", [](MonitorRule& r) { r.Unit.Set("cron"); }, &owned, false},
        {"unit on an entry without one", [](MonitorRule& r) { r.Unit.Set("nginx"); }, &tcp, false},
        {"empty unit fragment", [](MonitorRule& r) { r.Unit.Set(""); }, &tcp, true},
        {"organisation fragment any case", [](MonitorRule& r) { r.Organisation.Set("google"); },
         &owned, true},
        {"organisation fragment missing", [](MonitorRule& r) { r.Organisation.Set("Quad9"); },
         &owned, false},
        {"organisation on an entry without one",
         [](MonitorRule& r) { r.Organisation.Set("Google"); }, &tcp, false},
        {"invalid address text (all zero) vs real",
         [](MonitorRule& r) { r.RemoteAddr.Set(IpAddress()); }, &tcp, false},
    };
    for (const Case& c : cases) {
        MonitorRule rule = Enabled();
        c.set(rule);
        // A fresh enabled rule per case, so no condition carries over between cases.
        EXPECT_EQ(RuleSet::Matches(rule, *c.entry), c.matches) << c.what;
    }
}

TEST(RuleSet, ContainsNoCase) {
    // An empty needle matches any haystack, even an empty one; in "aab" the search must restart
    // one position on to find "ab".
    EXPECT_TRUE(ContainsNoCase("firefox.exe", "FIRE"));
    EXPECT_TRUE(ContainsNoCase("abc", ""));
    EXPECT_TRUE(ContainsNoCase("", ""));
    EXPECT_FALSE(ContainsNoCase("", "a"));
    EXPECT_TRUE(ContainsNoCase("aab", "ab"));
    EXPECT_FALSE(ContainsNoCase("ab", "abc"));
    EXPECT_TRUE(ContainsNoCase("xx.EXAMPLE.org", "example.ORG"));
}

// First and Next give null on an empty set and keep giving null past the end; Remove returns false
// for a rule the set no longer holds.
TEST(RuleSet, CursorAndRemoval) {
    RuleSet set;
    EXPECT_EQ(set.First(), nullptr);
    EXPECT_EQ(set.Next(), nullptr);
    std::vector<MonitorRule*> added;
    for (const char* name : {"a", "b", "c"}) {
        auto r = std::make_unique<MonitorRule>(name, true);
        added.push_back(r.get());
        set.Add(std::move(r));
    }
    EXPECT_EQ(set.First(), added[0]);
    EXPECT_EQ(set.Next(), added[1]);
    // Removing the rule under the cursor moves it on instead of leaving it dangling.
    EXPECT_TRUE(set.Remove(added[1]));
    // After the removal the cursor stands on c, so this Next steps past c and returns null.
    EXPECT_EQ(set.Next(), nullptr);
    EXPECT_FALSE(set.Remove(added[1]));
    EXPECT_EQ(set.First(), added[0]);
    EXPECT_EQ(set.Next(), added[2]);
    EXPECT_EQ(set.Next(), nullptr);
    EXPECT_EQ(set.Next(), nullptr);
}

namespace {

// A TCP4 row between two fixed addresses, owned by pid 100, with the given ports in network order.
SocketRow Row(uint16_t lport, uint16_t rport) {
    SocketRow r;
    r.localAddr = Addr("10.0.0.1").bytes;
    r.remoteAddr = Addr("10.0.0.2").bytes;
    r.localPort = HostPortToNet(lport);
    r.remotePort = HostPortToNet(rport);
    r.state = platform::kStateEstablished;
    r.pid = 100;
    return r;
}

// A page in miniature: matches on add, acts through ApplyRuleActions, keeps "rows" for
// entries in view, and re-tests every entry when the rules change.
class MiniPage : public IConnectListener, public IRuleSystem {
public:
    explicit MiniPage(ConnectionManager& m) : manager(m) {}
    ConnectionManager& manager;
    std::vector<ConnectionEntry*> rows;
    std::vector<std::string> matched;
    int rulesChanged = 0;
    int sounds = 0;

    // Matching runs under the rule lock, which is released before the view marks are set. A hidden
    // entry gets no row, and kMarkInView records whether it has one; OnRulesChanged uses that mark
    // to find entries that come back.
    void OnConnectionAdded(ConnectionEntry& e) override {
        {
            Quor::SingleLock lock(manager.RuleLock());
            manager.MatchRules(e);
        }
        const bool hidden = e.HasMark(ConnectionEntry::kMarkHidden);
        e.SetMark(ConnectionEntry::kMarkInView, !hidden);
        if (!hidden) {
            rows.push_back(&e);
        }
    }
    void OnConnectionChanged(ConnectionEntry&) override {}
    void OnConnectionClosed(ConnectionEntry&) override {}
    // Records "name:localport" for order checks, then lets ApplyRuleActions call back into this
    // object's PlaySound and the other action hooks.
    void OnRuleMatched(MonitorRule& rule, ConnectionEntry& e) override {
        matched.push_back(rule.Name + ":" + std::to_string(NetPortToHost(e.localPort)));
        ApplyRuleActions(rule, e, *this);
    }
    // Every entry is matched anew; rows that stay keep their order, rows of entries
    // that were hidden come back at the end.
    void OnRulesChanged() override {
        ++rulesChanged;
        std::vector<ConnectionEntry*> back;
        manager.ForEachEntry([this, &back](ConnectionEntry& e) {
            manager.MatchRules(e);
            const bool hidden = e.HasMark(ConnectionEntry::kMarkHidden);
            // An entry that is now visible but had no row is collected in ForEachEntry's order and
            // appended after the existing rows.
            if (!hidden && !e.HasMark(ConnectionEntry::kMarkInView)) {
                back.push_back(&e);
            }
            e.SetMark(ConnectionEntry::kMarkInView, !hidden);
        });
        // Drops the rows of newly hidden entries while the remaining rows keep their order.
        std::erase_if(rows, [](const ConnectionEntry* e) {
            return e->HasMark(ConnectionEntry::kMarkHidden);
        });
        rows.insert(rows.end(), back.begin(), back.end());
    }
    // Only sounds are counted; the other actions are no-ops.
    void PlaySound() override { ++sounds; }
    void CloseConnection(const ConnectionEntry&) override {}
    void TerminateProcess(uint32_t, uint64_t) override {}
    void StartProgram(const std::string&, const std::vector<std::string>&, bool) override {}
    void ShowMessage(const ConnectionEntry&, const MonitorRule&) override {}
};

class RuleCollectionTest : public ::testing::Test {
protected:
    FakeTables tables;
    ConnectionManager manager{tables};
    MiniPage page{manager};

    void SetUp() override {
        // The listener is set before Refresh, so OnConnectionAdded sees all three rows. Their
        // local ports are 5000, 5001 and 5002, and their remote ports 22, 80 and 22.
        manager.SetListener(&page);
        tables.next[TableKind::Tcp4] = {Row(5000, 22), Row(5001, 80), Row(5002, 22)};
        manager.Refresh();
    }
    // A remote port of 0 leaves the rule without a port condition. The returned pointer is owned
    // by the manager and stays valid until the rule is removed.
    MonitorRule* Add(const char* name, uint32_t actions, uint16_t remotePort = 0) {
        auto rule = std::make_unique<MonitorRule>(name, true);
        rule->Actions = actions;
        if (remotePort != 0) {
            rule->RemotePort.Set(HostPortToNet(remotePort));
        }
        MonitorRule* raw = rule.get();
        manager.AddRule(std::move(rule));
        return raw;
    }
    std::vector<uint16_t> RowPorts() const {
        std::vector<uint16_t> ports;
        for (const ConnectionEntry* e : page.rows) {
            ports.push_back(NetPortToHost(e->localPort));
        }
        return ports;
    }
};

}  // namespace

TEST_F(RuleCollectionTest, HideAppliesAndComesBackWhenTheRuleGoes) {
    ASSERT_EQ(RowPorts(), (std::vector<uint16_t>{5000, 5001, 5002}));
    MonitorRule* hide = Add("ssh", MonitorRule::kHide, 22);
    // Only the row with remote port 80 survives the hide rule for port 22.
    EXPECT_EQ(RowPorts(), (std::vector<uint16_t>{5001}));
    EXPECT_EQ(manager.RuleCount(), 1u);

    manager.RemoveRule(hide);
    EXPECT_EQ(manager.RuleCount(), 0u);
    // Hidden entries come back in list order.
    EXPECT_EQ(RowPorts(), (std::vector<uint16_t>{5001, 5000, 5002}));
}

TEST_F(RuleCollectionTest, MonitorSwitchUndoesAndRedoes) {
    Add("ssh", MonitorRule::kHide, 22);
    Add("web", MonitorRule::kSelect, 80);
    ASSERT_EQ(RowPorts(), (std::vector<uint16_t>{5001}));
    // The Select rule on remote port 80 marks the remaining row as styled.
    EXPECT_TRUE(page.rows[0]->styled);

    const int changes = page.rulesChanged;
    // Switching the monitor off undoes every effect: all three rows return, unstyled and unhidden,
    // through one OnRulesChanged.
    manager.EnableMonitor(false);
    EXPECT_FALSE(manager.IsMonitorEnabled());
    EXPECT_EQ(page.rows.size(), 3u);
    for (const ConnectionEntry* e : page.rows) {
        EXPECT_FALSE(e->styled);
        EXPECT_FALSE(e->HasMark(ConnectionEntry::kMarkHidden));
    }
    manager.EnableMonitor(false);  // unchanged: nothing happens
    EXPECT_EQ(page.rulesChanged, changes + 1);

    // Switching it back on reapplies the hide and select rules.
    manager.EnableMonitor(true);
    EXPECT_EQ(RowPorts(), (std::vector<uint16_t>{5001}));
    EXPECT_TRUE(page.rows[0]->styled);
}

TEST_F(RuleCollectionTest, EveryMatchingRuleActsInInsertionOrder) {
    // The matches recorded while adding "first" are cleared, so only the rematch caused by adding
    // "second" is checked.
    page.matched.clear();
    Add("first", 0);
    page.matched.clear();
    Add("second", 0, 22);
    // Each rule change re-tests every row against every rule, in insertion order.
    EXPECT_EQ(page.matched, (std::vector<std::string>{"first:5000", "second:5000", "first:5001",
                                                      "first:5002", "second:5002"}));
    std::vector<std::string> names;
    for (MonitorRule* r = manager.FirstRule(); r; r = manager.NextRule()) {
        names.push_back(r->Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
}

// Effects follow rule order: hide everything, then select port 22, leaves 5000 and 5002 visible;
// with the order reversed, the final hide removes every row.
TEST_F(RuleCollectionTest, LaterSelectUndoesEarlierHideAndNotTheOtherWayRound) {
    Add("hide", MonitorRule::kHide);
    Add("select", MonitorRule::kSelect, 22);
    EXPECT_EQ(RowPorts(), (std::vector<uint16_t>{5000, 5002}));
    manager.RemoveAllRules();
    Add("select", MonitorRule::kSelect, 22);
    Add("hide", MonitorRule::kHide);
    EXPECT_TRUE(page.rows.empty());
}

TEST_F(RuleCollectionTest, DisabledRulesAndAnEmptyCollectionDoNothing) {
    MonitorRule* rule = Add("off", MonitorRule::kHide);
    {
        // The rule is changed under the rule lock, then ReapplyRules rematches; the disabled hide
        // rule hides nothing.
        Quor::SingleLock lock(manager.RuleLock());
        rule->Enabled = false;
    }
    manager.ReapplyRules();
    EXPECT_EQ(page.rows.size(), 3u);
    // With the only rule already disabled, removing all rules leaves the rows as they were.
    manager.RemoveAllRules();
    EXPECT_EQ(manager.FirstRule(), nullptr);
    EXPECT_EQ(page.rows.size(), 3u);
}
