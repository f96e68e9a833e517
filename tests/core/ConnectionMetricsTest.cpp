#include "../support/FakeTables.h"
#include "core/export/ConnectionMetrics.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/export/MetricsText.h"
#include "core/lang/Translator.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/rules/MonitorRule.h"

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;

namespace {

SocketRow Row(uint32_t remote, uint16_t lport, int32_t state = platform::kStateEstablished) {
    SocketRow r;
    r.localAddr = {10, 0, 0, 1};
    r.remoteAddr = {static_cast<uint8_t>(remote >> 24), static_cast<uint8_t>(remote >> 16),
                    static_cast<uint8_t>(remote >> 8), static_cast<uint8_t>(remote)};
    r.localPort = HostPortToNet(lport);
    r.remotePort = HostPortToNet(443);
    r.state = state;
    return r;
}

// The samples of a metrics text as "name{labels}" -> value, and whether every line is a
// comment or a sample of a metric announced before it.
struct Parsed {
    std::map<std::string, std::string> samples;
    size_t lines = 0;
    bool wellFormed = true;
};

Parsed Parse(const std::string& text) {
    Parsed out;
    std::istringstream in(text);
    std::string announced;
    for (std::string line; std::getline(in, line);) {
        ++out.lines;
        if (line.rfind("# TYPE ", 0) == 0) {
            announced = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        if (line.rfind("# HELP ", 0) == 0) {
            continue;
        }
        const size_t space = line.rfind(' ');
        if (space == std::string::npos || line.rfind(announced, 0) != 0) {
            out.wellFormed = false;
            continue;
        }
        out.samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return out;
}

class ConnectionMetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
        pipeline.SetOwnerFacts(false);
        pipeline.AddEvents(&metrics);
        pipeline.Attach();
    }
    void Refresh(std::vector<SocketRow> tcp) {
        tables.next = TableSnapshot{};
        tables.next[TableKind::Tcp4] = std::move(tcp);
        manager.Refresh();
        manager.PurgeClosed();
    }

    FakeTables tables;
    ConnectionManager manager{tables};
    ConnectionMetrics metrics{5};
    ConnectionPipeline pipeline{&manager};
};

// Ten thousand connections to ten thousand addresses, from ten thousand process names:
// the file has the same series as with one connection, and they add up.
TEST_F(ConnectionMetricsTest, SeriesStayBoundedWhateverTheTraffic) {
    Refresh({Row(0x0a000002, 1000)});
    const size_t few = Parse(metrics.Render()).samples.size();

    std::vector<SocketRow> rows;
    for (uint32_t i = 0; i < 10000; ++i) {
        rows.push_back(Row(0x50000000 + i * 7, static_cast<uint16_t>(1024 + i)));
    }
    Refresh(rows);
    // Process names come from the system; here each connection gets its own.
    ConnectionMetrics named{5};
    manager.ForEachEntry([&](ConnectionEntry& e) {
        ConnectionEntry copy = e;
        copy.processName = "p" + std::to_string(e.id);
        copy.countryCode = "C" + std::to_string(e.id % 300);
        named.OnConnectionEvent(IConnectionEvents::Kind::Added, copy, nullptr);
    });
    for (const ConnectionMetrics* m : {&metrics, &named}) {
        const Parsed parsed = Parse(m->Render());
        EXPECT_TRUE(parsed.wellFormed);
        // Named: the five largest countries and processes plus "other" for each, where the
        // single connection had one of each.
        EXPECT_EQ(parsed.samples.size(), few + (m == &named ? 2 * 5 : 0));
        EXPECT_EQ(
            parsed.samples.at(R"(reri_vistrel_connections{protocol="TCP",state="ESTABLISHED"})"),
            "10000");
    }
    const Parsed parsed = Parse(named.Render());
    uint64_t byProcess = 0;
    for (const auto& [series, value] : parsed.samples) {
        if (series.rfind("reri_vistrel_connections_by_process{", 0) == 0) {
            byProcess += std::stoull(value);
        }
    }
    EXPECT_EQ(byProcess, 10000u);
    EXPECT_EQ(parsed.samples.at(R"(reri_vistrel_connections_by_process{process="other"})"), "9995");

    Refresh({});
    EXPECT_EQ(metrics.Tracked(), 0u);
    EXPECT_EQ(Parse(metrics.Render())
                  .samples.at(R"(reri_vistrel_connections{protocol="TCP",state="ESTABLISHED"})"),
              "0");
}

// States follow the connection; listening sockets are counted apart; each rule's matches
// are counted under its name.
TEST_F(ConnectionMetricsTest, StatesListenersAndRuleMatches) {
    auto rule = std::make_unique<MonitorRule>("web \"out\"", true);
    rule->LocalPort = RuleOptional<uint16_t>(HostPortToNet(1000));
    manager.AddRule(std::move(rule));
    Refresh({Row(0x0a000002, 1000), Row(0, 22, platform::kStateListen)});
    Refresh({Row(0x0a000002, 1000, platform::kStateCloseWait), Row(0, 22, platform::kStateListen)});
    const Parsed parsed = Parse(metrics.Render());
    EXPECT_EQ(parsed.samples.at(R"(reri_vistrel_connections{protocol="TCP",state="ESTABLISHED"})"),
              "0");
    EXPECT_EQ(parsed.samples.at(R"(reri_vistrel_connections{protocol="TCP",state="CLOSE_WAIT"})"),
              "1");
    EXPECT_EQ(parsed.samples.at(R"(reri_vistrel_listening_sockets{protocol="TCP"})"), "1");
    EXPECT_EQ(parsed.samples.at(R"(reri_vistrel_rule_matches_total{rule="web \"out\""})"), "2");
    // The remote address appears nowhere.
    EXPECT_EQ(metrics.Render().find("10.0.0.2"), std::string::npos);
}

// Outside names cannot end their label, start a line or break the file's encoding.
TEST(MetricsTextTest, HostileLabelValuesStayInsideTheirLabel) {
    const struct {
        std::string value;
        std::string escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a\"} 1\nevil_metric 9", "a\\\"} 1\\nevil_metric 9"},
        {"back\\slash\\", "back\\\\slash\\\\"},
        {"cr\rtab\tbell\x07", "cr?tab?bell?"},
        {std::string("nul\0x", 5), "nul?x"},
        {"bad \xff\xfe utf8", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetricsText::EscapeLabelValue(c.value), c.escaped);
        MetricsText text;
        text.Metric("m", "gauge", "help\nwith \\ newline");
        text.Sample("m", {{"l", c.value}}, uint64_t{1});
        const Parsed parsed = Parse(text.Text());
        EXPECT_TRUE(parsed.wellFormed) << c.escaped;
        EXPECT_EQ(parsed.lines, 3u) << c.escaped;
    }
}

}  // namespace
