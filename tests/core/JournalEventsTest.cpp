/*
 * Tests JournalEvents in two ways: FieldsOf turns one connection entry into journal fields, and a
 * live sink budgets bursts of events. The first test checks FieldsOf against a full expected map,
 * for a matched rule, and for host names that must be cleaned or cut. The second puts the sink
 * into a ConnectionPipeline fed by FakeTables. Each ConnectionManager::Refresh there raises
 * events, and Flush, given a time in seconds, hands them to a callback that records each entry.
 * Map also checks that no field name appears twice.
 */
#include "../support/FakeTables.h"
#include "core/export/JournalEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/Translator.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/rules/MonitorRule.h"

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;

namespace {

// When emplace returns false for its second value, a repeated name is reported as a failure and
// the first value is kept, so a duplicate never hides silently.
std::map<std::string, std::string> Map(const JournalEvents::Fields& fields) {
    std::map<std::string, std::string> out;
    for (const auto& f : fields) {
        EXPECT_TRUE(out.emplace(f.name, f.value).second) << "twice: " << f.name;
    }
    return out;
}

// Uses an IPv4 local address and an IPv6 remote one so MESSAGE shows both forms. Ports are stored
// in network order through HostPortToNet, yet the fields read 40000 and 443.
ConnectionEntry Entry() {
    ConnectionEntry e;
    EXPECT_TRUE(ParseAddress("10.0.0.1", e.localAddr));
    EXPECT_TRUE(ParseAddress("2001:db8::7", e.remoteAddr));
    e.localPort = HostPortToNet(40000);
    e.remotePort = HostPortToNet(443);
    e.state = platform::kStateEstablished;
    e.pid = 321;
    e.processName = "curl";
    e.countryCode = "DE";
    return e;
}

// Every field of an event, and outside names arriving as they are but valid UTF-8 and
// short enough for one datagram.
TEST(JournalEventsTest, FieldsOfAnEvent) {
    // The test compares RV_RULE with rule.Name itself, so it holds whatever the constructor makes
    // of this quoted, two-line text.
    MonitorRule rule("no \"web\"\nplease", true);
    const auto added =
        Map(JournalEvents::FieldsOf(IConnectionEvents::Kind::Added, Entry(), nullptr));
    const std::map<std::string, std::string> expected = {
        {"MESSAGE", "added TCP 10.0.0.1:40000 2001:db8::7:443 ESTABLISHED pid 321 curl"},
        {"PRIORITY", "6"},
        {"SYSLOG_IDENTIFIER", "reri-vistrel"},
        {"RV_EVENT", "added"},
        {"RV_PROTO", "TCP"},
        {"RV_LOCAL", "10.0.0.1"},
        {"RV_LPORT", "40000"},
        {"RV_REMOTE", "2001:db8::7"},
        {"RV_RPORT", "443"},
        {"RV_STATE", "ESTABLISHED"},
        {"RV_PID", "321"},
        {"RV_PROCESS", "curl"},
        {"RV_COUNTRY", "DE"},
    };
    EXPECT_EQ(added, expected);

    const auto matched =
        Map(JournalEvents::FieldsOf(IConnectionEvents::Kind::RuleMatched, Entry(), &rule));
    EXPECT_EQ(matched.at("RV_EVENT"), "rule");
    EXPECT_EQ(matched.at("RV_RULE"), rule.Name);
    // A matched rule is sent at priority 5, where the added event above used 6.
    EXPECT_EQ(matched.at("PRIORITY"), "5");

    // A stray 0xFF becomes the three-byte replacement sequence and 3000 bytes are cut to
    // kMaxValue. In the last case the two-byte character would end at byte 2049, past the limit,
    // so both its bytes go rather than half of it.
    const struct {
        const char* what;
        std::string host;
        std::string sent;
    } cases[] = {
        {"newline", "a\nRV_RULE=forged", "a\nRV_RULE=forged"},
        {"broken UTF-8", "x\xff", "x\xEF\xBF\xBD"},
        {"too long", std::string(3000, 'h'), std::string(JournalEvents::kMaxValue, 'h')},
        {"cut before a character", std::string(2047, 'h') + "\xC3\xA9", std::string(2047, 'h')},
    };
    for (const auto& c : cases) {
        ConnectionEntry e = Entry();
        e.hostName = c.host;
        EXPECT_EQ(
            Map(JournalEvents::FieldsOf(IConnectionEvents::Kind::Closed, e, nullptr)).at("RV_HOST"),
            c.sent)
            << c.what;
    }
    // An unknown pid leaves RV_PID out entirely instead of sending a placeholder.
    ConnectionEntry unknown = Entry();
    unknown.pid = platform::kUnknownPid;
    EXPECT_EQ(Map(JournalEvents::FieldsOf(IConnectionEvents::Kind::Added, unknown, nullptr))
                  .count("RV_PID"),
              0u);
}

// A burst is budgeted: the budget's worth of entries goes out one by one and the rest as
// one entry of counts, in the same refresh; the budget refills with time.
TEST(JournalEventsTest, BurstsGoOutAsCounts) {
    ASSERT_TRUE(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
    FakeTables tables;
    ConnectionManager manager{tables};
    ConnectionPipeline pipeline{&manager};
    pipeline.SetOwnerFacts(false);
    std::vector<std::map<std::string, std::string>> sent;
    // The callback always returns true, so no send counts as failed and FailedCount is still 0 at
    // the end.
    JournalEvents journal([&sent](const JournalEvents::Fields& f) {
        sent.push_back(Map(f));
        return true;
    });
    pipeline.AddEvents(&journal);
    pipeline.Attach();

    // Each row gets its own remote address from the low 24 bits of i and local port 1024 + i, so
    // every row is a distinct connection. For 10000 rows the ports reach 11023, which fits in 16
    // bits.
    const auto refresh = [&](uint32_t count, int32_t state) {
        tables.next = TableSnapshot{};
        for (uint32_t i = 0; i < count; ++i) {
            SocketRow r;
            r.localAddr = {10, 0, 0, 1};
            r.remoteAddr = {80, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i)};
            r.localPort = HostPortToNet(static_cast<uint16_t>(1024 + i));
            r.remotePort = HostPortToNet(443);
            r.state = state;
            tables.next[TableKind::Tcp4].push_back(r);
        }
        // Refresh compares the snapshot with the previous one: rows that are gone count as closed,
        // and known rows with a new state count as changed.
        manager.Refresh();
        manager.PurgeClosed();
    };

    // At t = 100, kBurst of the 10000 additions go out one by one, and one aggregated entry
    // carries the other 10000 - kBurst.
    refresh(10000, platform::kStateEstablished);
    journal.Flush(100.0);
    const auto budget = static_cast<size_t>(JournalEvents::kBurst);
    ASSERT_EQ(sent.size(), budget + 1);
    EXPECT_EQ(sent[0].at("RV_EVENT"), "added");
    EXPECT_EQ(sent.back().at("RV_EVENT"), "aggregated");
    EXPECT_EQ(sent.back().at("RV_ADDED"), std::to_string(10000 - budget));
    EXPECT_EQ(journal.AggregatedCount(), 10000 - budget);

    // One second later: a second's worth of budget for 300 changes.
    sent.clear();
    // The first 300 rows come back in CLOSE_WAIT and count as changed, while the other 9700
    // vanish. One second refills kRatePerSecond of budget, and the aggregate shows that all 9700
    // closes and 300 - kRatePerSecond changes were counted, not sent.
    refresh(300, platform::kStateCloseWait);
    journal.Flush(101.0);
    const auto second = static_cast<size_t>(JournalEvents::kRatePerSecond);
    ASSERT_EQ(sent.size(), second + 1);
    EXPECT_EQ(sent.back().at("RV_CHANGED"), std::to_string(300 - second));
    EXPECT_EQ(sent.back().at("RV_CLOSED"), "9700");

    // A quiet while later, a small refresh goes out whole.
    sent.clear();
    // The empty snapshot closes the last 300 connections. After 99 quiet seconds the budget covers
    // all of them, so 300 entries go out and no aggregate follows.
    refresh(0, platform::kStateEstablished);
    journal.Flush(200.0);
    ASSERT_EQ(sent.size(), 300u);
    EXPECT_EQ(sent.back().at("RV_EVENT"), "closed");
    EXPECT_EQ(journal.FailedCount(), 0u);
}

}  // namespace
