/*
 * Keeps a small record per live connection, fed by the pipeline's events, and turns the records
 * into a metrics text on request. OnConnectionEvent adds, updates and drops records by entry id
 * and counts rule matches by name. Render walks the records to count them by protocol and state,
 * by country and by process, then writes these counts together with the log, journal, refresh and
 * statistics values the setters stored. Render changes nothing, so it can be called any number of
 * times between events.
 */
#include "core/export/ConnectionMetrics.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/export/MetricsText.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/rules/MonitorRule.h"

namespace {

// Rules are the user's own, but a rule file can hold any number: past this many names
// their matches are counted as "other".
constexpr size_t kMaxRules = 500;
// The name that collects what the limits leave out, both in the top lists and in the rule matches.
constexpr const char* kOther = "other";
// A connection with a remote side whose country the database does not know, or an owner
// without a name (tables that name no owners).
constexpr const char* kUnknown = "unknown";

using Tally = std::vector<std::pair<std::string, uint64_t>>;

// The `top` largest counts, largest first (ties by name, so the file is stable), and the
// rest summed as "other" when there is a rest.
Tally Top(const std::unordered_map<std::string, uint64_t>& counts, size_t top) {
    // Copied into a vector so it can be sorted; the map's own order is unspecified.
    Tally all(counts.begin(), counts.end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // With counts a 5, b 5, c 2, d 1 and top 2, the result is a 5, b 5, other 3. A top of 0 leaves
    // only other, holding the total.
    if (all.size() > top) {
        uint64_t rest = 0;
        for (size_t i = top; i < all.size(); ++i) {
            rest += all[i].second;
        }
        all.resize(top);
        all.emplace_back(kOther, rest);
    }
    return all;
}

void WriteCounters(MetricsText& out, const std::map<std::string, ConnectionMetrics::Counter>& all) {
    // Written in the map's key order but under each counter's own name; the key itself is never
    // written.
    for (const auto& [name, counter] : all) {
        out.Metric(counter.name, counter.type, counter.help);
        out.Sample(counter.name, {}, counter.value);
    }
}

}  // namespace

void ConnectionMetrics::OnConnectionEvent(Kind kind, const ConnectionEntry& entry,
                                          const MonitorRule* rule) {
    switch (kind) {
        case Kind::Added: {
            // operator[] creates the record, or overwrites it if the same id is added twice.
            Live& live = live_[entry.id];
            live.protocol = entry.protocol;
            live.state = entry.state;
            live.process = entry.processName.empty() ? kUnknown : entry.processName.str();
            // Cleared first so an overwritten record keeps no old country; entries without a
            // remote side stay out of the country counts.
            live.country.clear();
            if (ConnectionPipeline::HasRemoteSide(entry)) {
                live.country = entry.countryCode.empty() ? kUnknown : entry.countryCode.str();
            }
            break;
        }
        case Kind::Changed: {
            // An id with no record is ignored rather than created, so a change never brings back a
            // closed connection.
            auto it = live_.find(entry.id);
            if (it != live_.end()) {
                it->second.state = entry.state;
            }
            break;
        }
        case Kind::Closed:
            // Erasing an id that is not there does nothing.
            live_.erase(entry.id);
            break;
        case Kind::RuleMatched:
            if (rule != nullptr) {
                // Names already counted keep counting after the limit and new ones go to other;
                // other itself takes a key once used, so the map can hold kMaxRules + 1 names.
                if (ruleMatches_.size() < kMaxRules || ruleMatches_.contains(rule->Name)) {
                    ++ruleMatches_[rule->Name];
                } else {
                    ++ruleMatches_[kOther];
                }
            }
            break;
    }
}

std::string ConnectionMetrics::Render() const {
    // Every TCP state and UDP's one, present or not, so a series never vanishes.
    constexpr int32_t kStates = platform::kStateDeleteTcb;
    // Indexed by state from 1 to kStates; slot 0 stays unused.
    std::vector<uint64_t> tcp(kStates + 1, 0);
    uint64_t udp = 0;
    std::unordered_map<std::string, uint64_t> countries;
    std::unordered_map<std::string, uint64_t> processes;
    for (const auto& [id, live] : live_) {
        if (live.protocol == ConnectionEntry::kTcp) {
            // A TCP state outside 1..kStates is left out of the state counts, but the record still
            // counts toward its country and process below.
            if (live.state >= 1 && live.state <= kStates) {
                ++tcp[static_cast<size_t>(live.state)];
            }
        } else {
            // Every record that is not TCP counts as UDP.
            ++udp;
        }
        if (!live.country.empty()) {
            ++countries[live.country];
        }
        ++processes[live.process];
    }

    MetricsText out;
    const std::string tcpName(ProtocolText(ConnectionEntry::kTcp));
    const std::string udpName(ProtocolText(ConnectionEntry::kUdp));
    out.Metric("reri_vistrel_connections", "gauge",
               "Connections and endpoints by protocol and state.");
    for (int32_t s = 1; s <= kStates; ++s) {
        out.Sample("reri_vistrel_connections", {{"protocol", tcpName}, {"state", StateText(s)}},
                   tcp[static_cast<size_t>(s)]);
    }
    // UDP endpoints have no TCP state, so they appear once, under the listen state.
    out.Sample("reri_vistrel_connections",
               {{"protocol", udpName}, {"state", StateText(platform::kStateListen)}}, udp);

    out.Metric("reri_vistrel_listening_sockets", "gauge",
               "Listening TCP sockets and UDP endpoints.");
    out.Sample("reri_vistrel_listening_sockets", {{"protocol", tcpName}},
               tcp[platform::kStateListen]);
    out.Sample("reri_vistrel_listening_sockets", {{"protocol", udpName}}, udp);

    out.Metric("reri_vistrel_connections_by_country", "gauge",
               "Connections with a remote side per country of the remote address (largest "
               "first, the rest as other).");
    // Countries and processes each give at most top_ series plus one other, however many peers
    // there are.
    for (const auto& [country, count] : Top(countries, top_)) {
        out.Sample("reri_vistrel_connections_by_country", {{"country", country}}, count);
    }

    out.Metric("reri_vistrel_connections_by_process", "gauge",
               "Connections and endpoints per owning process name (largest first, the rest "
               "as other).");
    for (const auto& [process, count] : Top(processes, top_)) {
        out.Sample("reri_vistrel_connections_by_process", {{"process", process}}, count);
    }

    out.Metric("reri_vistrel_rule_matches_total", "counter", "Times each rule matched.");
    for (const auto& [rule, count] : ruleMatches_) {
        out.Sample("reri_vistrel_rule_matches_total", {{"rule", rule}}, count);
    }

    // The log and journal series appear only after their setters were first called; until then
    // they are absent, not zero.
    if (haveLog_) {
        out.Metric("reri_vistrel_log_records_written_total", "counter",
                   "Connection log records written.");
        out.Sample("reri_vistrel_log_records_written_total", {}, logWritten_);
        out.Metric("reri_vistrel_log_records_dropped_total", "counter",
                   "Connection log records lost to files that could not be written.");
        out.Sample("reri_vistrel_log_records_dropped_total", {}, logDropped_);
    }
    if (haveJournal_) {
        out.Metric("reri_vistrel_journal_entries_sent_total", "counter",
                   "Journal entries handed to the journal.");
        out.Sample("reri_vistrel_journal_entries_sent_total", {}, journalSent_);
        out.Metric("reri_vistrel_journal_entries_dropped_total", "counter",
                   "Journal entries lost: the journal refused them or fell too far behind.");
        out.Sample("reri_vistrel_journal_entries_dropped_total", {}, journalDropped_);
    }

    out.Metric("reri_vistrel_refresh_duration_seconds", "gauge",
               "How long the last refresh of the connection tables took.");
    out.Sample("reri_vistrel_refresh_duration_seconds", {}, refreshSeconds_);

    // The statistics counters go last, after the fixed series.
    WriteCounters(out, counters_);
    return out.Text();
}

// Shares WriteCounters with Render, so both files write the counters the same way.
std::string ConnectionMetrics::RenderCounters(const std::map<std::string, Counter>& counters) {
    MetricsText out;
    WriteCounters(out, counters);
    return out.Text();
}
