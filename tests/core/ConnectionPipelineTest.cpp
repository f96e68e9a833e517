#include "../support/FakeTables.h"
#include "../support/TestAddr.h"
#include "core/pipeline/ConnectionPipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/pipeline/IConnectionView.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CountryDatabase.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "core/rules/RuleSet.h"
#include "platform/ControlGroups.h"

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;

namespace {

SocketRow Row(const char* local, uint16_t lport, const char* remote, uint16_t rport,
              int32_t state = platform::kStateEstablished, uint32_t pid = platform::kUnknownPid) {
    SocketRow r;
    r.localAddr = Addr(local).bytes;
    r.remoteAddr = Addr(remote).bytes;
    r.localPort = HostPortToNet(lport);
    r.remotePort = HostPortToNet(rport);
    r.state = state;
    r.pid = pid;
    return r;
}

// What the view was told, as "event port".
struct ViewRecorder : IConnectionView {
    std::vector<std::string> events;
    void Add(const char* event, const ConnectionEntry& e) {
        events.push_back(std::string(event) + " " + std::to_string(NetPortToHost(e.localPort)));
    }
    void OnEntryAdded(ConnectionEntry& e) override { Add("added", e); }
    void OnEntryChanged(ConnectionEntry& e) override { Add("changed", e); }
    void OnEntryClosed(ConnectionEntry& e) override { Add("closed", e); }
    void OnEntryNamed(ConnectionEntry& e) override { Add("named", e); }
    void OnEntryRematched(ConnectionEntry&) override {}
    void OnRulesApplied() override {}
    int Count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) {
            n += e.rfind(event + " ", 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Records the actions rules asked for; nothing reaches the system.
struct RuleRecorder : IRuleSystem {
    std::vector<std::string> messages;
    void PlaySound() override {}
    void CloseConnection(const ConnectionEntry&) override {}
    void TerminateProcess(uint32_t, uint64_t) override {}
    std::vector<std::string> programs;
    void StartProgram(const std::string& program, const std::vector<std::string>&, bool) override {
        programs.push_back(program);
    }
    void ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) override {
        messages.push_back(rule.Message + " " + entry.hostName);
    }
};

class ConnectionPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
        pipeline.SetView(&view);
        pipeline.SetRuleSystem(&rules);
        pipeline.SetLog(&writer, [this] { return logging; });
        pipeline.Attach();
    }

    ConnectionLogWriter::Options LogOptions() {
        ConnectionLogWriter::Options o;
        o.folder = folder.Path();
        o.eventTexts = {"Added", "Changed", "Closed"};
        return o;
    }
    // Log lines written with this event text, after writing what is queued.
    int LogLines(const std::string& event) {
        writer.Flush();
        int n = 0;
        for (const auto& f : std::filesystem::recursive_directory_iterator(folder.Path())) {
            std::ifstream in(f.path());
            for (std::string line; std::getline(in, line);) {
                n += line.find(";" + event + ";") != std::string::npos ? 1 : 0;
            }
        }
        return n;
    }
    void Refresh(std::vector<SocketRow> tcp, std::vector<SocketRow> udp = {}) {
        tables.next = TableSnapshot{};
        tables.next[TableKind::Tcp4] = std::move(tcp);
        tables.next[TableKind::Udp4] = std::move(udp);
        manager.Refresh();
    }
    std::unique_ptr<MonitorRule> Rule(uint32_t actions, uint16_t localPort) {
        auto rule = std::make_unique<MonitorRule>("r", true);
        rule->Actions = actions;
        rule->LocalPort = RuleOptional<uint16_t>(HostPortToNet(localPort));
        return rule;
    }

    TempFolder folder;
    FakeTables tables;
    ConnectionManager manager{tables};
    ViewRecorder view;
    RuleRecorder rules;
    ConnectionLogWriter writer{LogOptions()};
    bool logging = true;
    ConnectionPipeline pipeline{&manager};
};

// Rules do not change what is logged: a connection a rule hides and one a colour rule
// takes the "new" look from each get their one "Added" line, TCP and UDP alike; the view
// still hears of the hidden one and decides itself.
TEST_F(ConnectionPipelineTest, EveryNewConnectionIsLoggedWhateverTheRules) {
    manager.AddRule(Rule(MonitorRule::kHide, 1000));
    manager.AddRule(Rule(MonitorRule::kSelect, 2000));
    manager.AddRule(Rule(MonitorRule::kSelect, 53));
    Refresh({Row("10.0.0.1", 1000, "10.0.0.2", 443), Row("10.0.0.1", 2000, "10.0.0.2", 443)},
            {Row("0.0.0.0", 53, "0.0.0.0", 0, platform::kStateListen)});
    EXPECT_EQ(LogLines("Added"), 3);
    EXPECT_EQ(view.Count("added"), 3);
    const ConnectionEntry* hidden =
        manager.Find(ConnectionEntry::kTcp,
                     {Addr("10.0.0.1"), HostPortToNet(1000), Addr("10.0.0.2"), HostPortToNet(443)});
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->HasMark(ConnectionEntry::kMarkHidden));
    Refresh({});
    EXPECT_EQ(LogLines("Closed"), 3);
}

TEST_F(ConnectionPipelineTest, LoggingSwitchedOffQueuesNothing) {
    logging = false;
    Refresh({Row("10.0.0.1", 1000, "10.0.0.2", 443)});
    Refresh({});
    EXPECT_EQ(writer.QueuedCount(), 0u);
    EXPECT_EQ(view.Count("closed"), 1);
}

// A hidden connection that closes stays closed when the rules change during its closing
// highlight: it is not reported closed again at the next refresh.
TEST_F(ConnectionPipelineTest, RuleChangeDuringTheClosingHighlightClosesOnce) {
    manager.AddRule(Rule(MonitorRule::kHide, 1000));
    Refresh({Row("10.0.0.1", 1000, "10.0.0.2", 443)});
    Refresh({});
    ConnectionEntry* closed =
        manager.Find(ConnectionEntry::kTcp,
                     {Addr("10.0.0.1"), HostPortToNet(1000), Addr("10.0.0.2"), HostPortToNet(443)});
    ASSERT_NE(closed, nullptr);
    closed->highlight = 3000;  // as a window keeps it for its closing colour
    manager.AddRule(Rule(MonitorRule::kSelect, 9));
    EXPECT_EQ(closed->status, ConnectionEntry::kClosed);
    Refresh({});
    Refresh({});
    EXPECT_EQ(view.Count("closed"), 1);
    EXPECT_EQ(LogLines("Closed"), 1);
}

// An entry announced again (a view's re-announcement) is neither filled in, matched nor
// logged a second time.
TEST_F(ConnectionPipelineTest, AnnouncedAgainIsNoNewConnection) {
    Refresh({Row("10.0.0.1", 1000, "10.0.0.2", 443)});
    manager.ReannounceVisible();
    EXPECT_EQ(view.Count("added"), 1);
    EXPECT_EQ(LogLines("Added"), 1);
}

// A socket whose owner cannot be seen, or whose owner has gone, gets the one "N/A" name
// every view shows.
TEST_F(ConnectionPipelineTest, UnknownOwnerIsNotAvailable) {
    const std::string notAvailable = Text(IDS_NOT_AVAILABLE);
    for (uint32_t pid : {platform::kUnknownPid, uint32_t{0x7ffffff0}}) {
        ConnectionEntry entry = ConnectionRowFrom(
            Row("10.0.0.1", 1000, "10.0.0.2", 443, platform::kStateEstablished, pid),
            TableKind::Tcp4);
        pipeline.FillIn(entry);
        EXPECT_EQ(entry.processName, notAvailable) << pid;
        EXPECT_TRUE(entry.processPath.empty()) << pid;
    }
}

// The entries of one owner share its facts: one copy however many entries there are, and
// an entry given another name leaves the others' as they were.
TEST_F(ConnectionPipelineTest, EntriesShareTheirOwnersFacts) {
    auto filledIn = [this](uint16_t port) {
        ConnectionEntry entry =
            ConnectionRowFrom(Row("10.0.0.1", port, "10.0.0.2", 443, platform::kStateEstablished,
                                  platform::kUnknownPid),
                              TableKind::Tcp4);
        pipeline.FillIn(entry);
        return entry;
    };
    ConnectionEntry a = filledIn(1000);
    ConnectionEntry b = filledIn(1001);
    ASSERT_FALSE(a.processName.empty());
    EXPECT_TRUE(a.processName.SameAs(b.processName));
    b.processName = "renamed";
    EXPECT_EQ(a.processName, Text(IDS_NOT_AVAILABLE));
    EXPECT_EQ(b.processName, "renamed");
    ConnectionEntry copy = a;
    EXPECT_TRUE(copy.processName.SameAs(a.processName));
}

// A host name that arrives later is stored on every entry of its address, the entries are
// matched again (a rule on the host name acts now) and the view hears of each.
TEST_F(ConnectionPipelineTest, LateNameIsStoredAndMatched) {
    auto rule = std::make_unique<MonitorRule>("host", true);
    rule->Actions = MonitorRule::kMessage;
    rule->Hostname = RuleOptional<std::string>("late.example");
    rule->Message = "seen";
    manager.AddRule(std::move(rule));
    const IpAddress remote = Addr("192.0.2.77");
    Refresh({Row("10.0.0.1", 1000, "192.0.2.77", 443), Row("10.0.0.1", 1001, "192.0.2.77", 80)});
    EXPECT_TRUE(rules.messages.empty());
    {
        CQuorHostCache& cache = CQuorHostCache::Instance();
        Quor::SingleLock lock(cache);
        cache.Insert(remote, "late.example");
    }
    pipeline.OnHostResolved(remote);
    EXPECT_EQ(pipeline.ApplyResolvedNames(), 2u);
    EXPECT_EQ(view.Count("named"), 2);
    EXPECT_EQ(rules.messages, (std::vector<std::string>{"seen late.example", "seen late.example"}));
    // Nothing new arrived: nothing more happens.
    EXPECT_EQ(pipeline.ApplyResolvedNames(), 0u);
}

// A name that arrives after the first match lets rules on the name match; the rules that
// matched before have shown their message and run their program for this connection
// already, and do not do it a second time.
TEST_F(ConnectionPipelineTest, EachRuleActsOncePerConnectionWhenItsNameArrives) {
    auto any = Rule(MonitorRule::kMessage | MonitorRule::kCommand, 2000);
    any->Message = "any";
    any->Command = "/bin/any";
    manager.AddRule(std::move(any));
    auto named = std::make_unique<MonitorRule>("named", true);
    named->Actions = MonitorRule::kMessage | MonitorRule::kCommand;
    named->Hostname = RuleOptional<std::string>("once.example");
    named->Message = "named";
    named->Command = "/bin/named";
    manager.AddRule(std::move(named));
    const IpAddress remote = Addr("192.0.2.78");
    Refresh({Row("10.0.0.1", 2000, "192.0.2.78", 443)});
    EXPECT_EQ(rules.messages, (std::vector<std::string>{"any "}));
    EXPECT_EQ(rules.programs, (std::vector<std::string>{"/bin/any"}));
    {
        CQuorHostCache& cache = CQuorHostCache::Instance();
        Quor::SingleLock lock(cache);
        cache.Insert(remote, "once.example");
    }
    pipeline.OnHostResolved(remote);
    EXPECT_EQ(pipeline.ApplyResolvedNames(), 1u);
    EXPECT_EQ(rules.messages, (std::vector<std::string>{"any ", "named once.example"}));
    EXPECT_EQ(rules.programs, (std::vector<std::string>{"/bin/any", "/bin/named"}));
    // The next refresh finds the connection unchanged: nobody acts again.
    Refresh({Row("10.0.0.1", 2000, "192.0.2.78", 443)});
    EXPECT_EQ(rules.programs.size(), 2u);
    EXPECT_EQ(rules.messages.size(), 2u);
}

// The country of a dual-stack socket's IPv4 peer (::ffff:a.b.c.d) is that of a.b.c.d, for
// every view: the pipeline's entries and a direct lookup alike.
TEST(CountryOfMappedAddress, IsTheCountryOfItsIpv4Address) {
    CountryDatabase db;
    db.LoadCountryCodes(RV_SOURCE_DIR "/data/Countries.dat");
    db.LoadIpv4Ranges(RV_SOURCE_DIR "/data/GeoBase.dat");
    db.LoadIpv6Prefixes(RV_SOURCE_DIR "/data/GeoBase6.dat");
    ASSERT_TRUE(db.IsLoaded());
    for (const char* v4 : {"8.8.8.8", "193.99.144.80", "1.1.1.1"}) {
        const std::string mapped = std::string("::ffff:") + v4;
        const std::string code = db.CountryCode(Addr(v4));
        ASSERT_FALSE(code.empty()) << v4;
        EXPECT_EQ(db.CountryCode(Addr(mapped.c_str())), code) << mapped;
    }

    FakeTables tables;
    ConnectionManager manager(tables);
    ConnectionPipeline pipeline(&manager);
    pipeline.SetCountries(&db);
    tables.next[TableKind::Tcp6] = {Row("::ffff:10.0.0.1", 1000, "::ffff:8.8.8.8", 443),
                                    Row("::ffff:10.0.0.1", 1001, "::ffff:8.8.8.8", 443)};
    pipeline.Attach();
    manager.Refresh();
    ConnectionEntry* entry = manager.Find(
        ConnectionEntry::kTcp,
        {Addr("::ffff:10.0.0.1"), HostPortToNet(1000), Addr("::ffff:8.8.8.8"), HostPortToNet(443)});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->countryCode, db.CountryCode(Addr("8.8.8.8")));
    // Entries of one country share its code and name.
    const ConnectionEntry* second = manager.Find(
        ConnectionEntry::kTcp,
        {Addr("::ffff:10.0.0.1"), HostPortToNet(1001), Addr("::ffff:8.8.8.8"), HostPortToNet(443)});
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->countryName.empty());
    EXPECT_TRUE(second->countryCode.SameAs(entry->countryCode));
    EXPECT_TRUE(second->countryName.SameAs(entry->countryName));
}

// A rule's address names a host whichever way a socket shows it: an IPv4 rule matches the
// same peer on a dual-stack socket and the other way round; other IPv6 addresses do not.
TEST(RuleAddressOfMappedPeer, ComparesTheEmbeddedIpv4Address) {
    const struct {
        const char* rule;
        const char* entry;
        bool matches;
    } cases[] = {
        {"1.2.3.4", "::ffff:1.2.3.4", true},
        {"::ffff:1.2.3.4", "1.2.3.4", true},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4", true},
        {"1.2.3.4", "::ffff:1.2.3.5", false},
        {"1.2.3.4", "::1.2.3.4", false},         // IPv4-compatible, not mapped
        {"1.2.3.4", "64:ff9b::102:304", false},  // NAT64 is another host
        {"1.2.3.4", "1.2.3.4", true},
    };
    for (const auto& c : cases) {
        for (bool remote : {false, true}) {
            MonitorRule rule("r", true);
            ConnectionEntry entry;
            entry.protocol = ConnectionEntry::kTcp;
            entry.state = platform::kStateEstablished;
            entry.localAddr = Addr("10.9.9.9");
            entry.remoteAddr = Addr("10.8.8.8");
            (remote ? rule.RemoteAddr : rule.LocalAddr) = RuleOptional<IpAddress>(Addr(c.rule));
            (remote ? entry.remoteAddr : entry.localAddr) = Addr(c.entry);
            EXPECT_EQ(RuleSet::Matches(rule, entry), c.matches)
                << c.rule << " vs " << c.entry << (remote ? " remote" : " local");
        }
    }
}

}  // namespace

namespace {

// Groups by id and by process, and sandbox files by process, as a test sets them; counts
// what it is asked.
struct FakeGroups : platform::IControlGroups {
    std::map<uint64_t, std::string> byId;
    std::map<uint32_t, std::string> byPid;
    std::map<uint32_t, std::string> flatpak;
    int idQuestions = 0;
    bool Available() const override { return true; }
    std::string Root() const override { return "/sys/fs/cgroup"; }
    std::string PathOf(uint64_t id) override {
        ++idQuestions;
        const auto it = byId.find(id);
        return it == byId.end() ? std::string() : it->second;
    }
    std::string PathOfProcess(uint32_t pid) override {
        const auto it = byPid.find(pid);
        return it == byPid.end() ? std::string() : it->second;
    }
    std::string FlatpakAppId(uint32_t pid) override {
        const auto it = flatpak.find(pid);
        return it == flatpak.end() ? std::string() : it->second;
    }
};

}  // namespace

// Every new entry gets its unit (from the socket's group, else its owner's), its
// network namespace and its remote side's AS; an owner the tables cannot name does not
// cost the unit, and a Flatpak id counts as verified only where the sandbox says so.
TEST(PipelineOwnerFacts, UnitsNamespacesAndOrganisationsAreFilledIn) {
    AsnDatabase asns;
    ASSERT_TRUE(asns.Load(RV_SOURCE_DIR "/data/AsnBase.dat"));
    FakeGroups groups;
    groups.byId[101] = "/system.slice/nginx.service";
    groups.byId[102] = "/user.slice/app.slice/app-flatpak-org.example.Chat-3.scope";
    groups.byPid[7] = "/user.slice/app.slice/app-gnome-org.example.Editor-9.scope";
    groups.byPid[8] = groups.byId[102];
    groups.flatpak[8] = "org.example.Chat";

    FakeTables tables;
    ConnectionManager manager(tables);
    ConnectionPipeline pipeline(&manager);
    pipeline.SetControlGroups(&groups);
    pipeline.SetAsns(&asns);
    pipeline.SetOwnerFacts(false);
    struct Case {
        const char* what;
        uint16_t port;
        uint64_t group;
        uint32_t pid;
        uint32_t netns;
        const char* remote;
        std::string unit;
        bool verified;
        uint32_t asn;
    };
    const Case cases[] = {
        {"group of an unknown owner", 1001, 101, platform::kUnknownPid, 0, "8.8.8.8",
         "nginx.service", false, 15169},
        {"owner's group where the dump has none", 1002, 0, 7, 0, "::ffff:9.9.9.9",
         "org.example.Editor", false, 19281},
        {"Flatpak confirmed by its sandbox", 1003, 102, 8, 0, "2620:fe::fe", "org.example.Chat",
         true, 19281},
        {"Flatpak scope without an owner to ask", 1004, 102, platform::kUnknownPid, 4026532000u,
         "10.0.0.1", "org.example.Chat", false, 0},
        {"group unknown, owner unknown", 1005, 999, platform::kUnknownPid, 0, "1.0.0.1", "", false,
         13335},
    };
    for (const Case& c : cases) {
        const bool v6 = std::string(c.remote).find(':') != std::string::npos;
        SocketRow row =
            Row(v6 ? "::1" : "10.0.0.2", c.port, c.remote, 443, platform::kStateEstablished, c.pid);
        row.cgroupId = c.group;
        row.netns = c.netns;
        tables.next[v6 ? TableKind::Tcp6 : TableKind::Tcp4].push_back(row);
    }
    pipeline.Attach();
    manager.Refresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConnectionEntry* entry = nullptr;
        manager.ForEachEntry([&](ConnectionEntry& e) {
            if (NetPortToHost(e.localPort) == c.port) {
                entry = &e;
            }
        });
        ASSERT_NE(entry, nullptr);
        const CgroupUnit& unit = CgroupUnitTable::Instance().Get(entry->unit);
        EXPECT_EQ(unit.name, c.unit);
        EXPECT_EQ(unit.verified, c.verified);
        EXPECT_EQ(entry->netns, c.netns);
        EXPECT_EQ(entry->asn, c.asn);
        EXPECT_EQ(entry->org.empty(), c.asn == 0);
    }
    // A group named once is not asked for again; an unknown one is, on its next entry.
    EXPECT_EQ(groups.idQuestions, 3);
}
