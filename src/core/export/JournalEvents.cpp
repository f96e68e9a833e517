/*
 * Builds journal entries from connection events and sends them under a token budget.
 * OnConnectionEvent turns each event into its fields at once and queues them, up to kBurst. Flush,
 * once per refresh, refills the bucket from the clock and sends as many queued entries as there
 * are whole tokens. It folds the rest, together with the events the queue turned away, into one
 * entry of counts per kind. The queue and the per-kind overflow counts are emptied by every Flush.
 */
#include "core/export/JournalEvents.h"

#include <algorithm>
#include <cmath>

#include "core/app/JsonLine.h"
#include "core/app/TraceLog.h"
#include "core/app/Utf8Text.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"

namespace {

constexpr const char* kIdentifier = "reri-vistrel";
// syslog priorities: a rule match is worth a look, the rest is information.
constexpr const char* kNotice = "5";
constexpr const char* kInfo = "6";

// Returns an empty name for a value outside the four kinds.
const char* EventName(IConnectionEvents::Kind kind) {
    switch (kind) {
        case IConnectionEvents::Kind::Added:
            return "added";
        case IConnectionEvents::Kind::Changed:
            return "changed";
        case IConnectionEvents::Kind::Closed:
            return "closed";
        case IConnectionEvents::Kind::RuleMatched:
            return "rule";
    }
    return "";
}

// Valid UTF-8, at most kMaxValue bytes, cut before a character that would not fit.
std::string Value(std::string_view text) {
    std::string valid = ValidUtf8(text);
    if (valid.size() <= JournalEvents::kMaxValue) {
        return valid;
    }
    size_t end = 0;
    while (end < valid.size()) {
        // Walks whole sequences, and the max with 1 makes the walk always advance. With 2047 ASCII
        // bytes followed by a 3-byte character, end stops at 2047 and the character is dropped.
        const size_t next = end + std::max<size_t>(1, Utf8SequenceLength(valid, end));
        if (next > JournalEvents::kMaxValue) {
            break;
        }
        end = next;
    }
    valid.resize(end);
    return valid;
}

}  // namespace

JournalEvents::Fields JournalEvents::FieldsOf(Kind kind, const ConnectionEntry& entry,
                                              const MonitorRule* rule) {
    const std::string proto(ProtocolText(entry.protocol));
    const std::string local = AddressText(entry.localAddr);
    const std::string lport = std::to_string(NetPortToHost(entry.localPort));
    const std::string remote = AddressText(entry.remoteAddr);
    const std::string rport = std::to_string(NetPortToHost(entry.remotePort));
    const std::string state(StateText(entry.state));
    const bool knownPid = entry.pid != platform::kUnknownPid;
    // An unknown PID gives an empty text, and RV_PID is left out below.
    const std::string pid = knownPid ? std::to_string(entry.pid) : std::string();

    std::string message = std::string(EventName(kind)) + " " + proto + " " + local + ":" + lport +
                          " " + remote + ":" + rport + " " + state;
    if (rule != nullptr) {
        // Replaces the leading event name, up to its first blank, so a match reads rule "name"
        // matched followed by the protocol, endpoints and state.
        message = "rule \"" + rule->Name + "\" matched " + message.substr(message.find(' ') + 1);
    }
    if (knownPid) {
        message += " pid " + pid;
    }
    if (!entry.processName.empty()) {
        message += " " + entry.processName;
    }
    if (!entry.hostName.empty()) {
        message += " (" + entry.hostName + ")";
    }

    // Only MESSAGE among these is cut to kMaxValue; rule matches get the notice priority and every
    // other kind info.
    Fields f = {
        {"MESSAGE", Value(message)},
        {"PRIORITY", kind == Kind::RuleMatched ? kNotice : kInfo},
        {"SYSLOG_IDENTIFIER", kIdentifier},
        {"RV_EVENT", EventName(kind)},
        {"RV_PROTO", proto},
        {"RV_LOCAL", local},
        {"RV_LPORT", lport},
        {"RV_REMOTE", remote},
        {"RV_RPORT", rport},
        {"RV_STATE", state},
    };
    if (knownPid) {
        f.push_back({"RV_PID", pid});
    }
    // Process, host and country are added only when known, each cut like the message.
    for (const auto& [name, value] : {std::pair{"RV_PROCESS", &entry.processName.str()},
                                      std::pair{"RV_HOST", &entry.hostName.str()},
                                      std::pair{"RV_COUNTRY", &entry.countryCode.str()}}) {
        if (!value->empty()) {
            f.push_back({name, Value(*value)});
        }
    }
    if (rule != nullptr) {
        f.push_back({"RV_RULE", Value(rule->Name)});
    }
    return f;
}

std::string JournalEvents::JsonOf(const Fields& fields) {
    JsonLine line;
    for (const platform::JournalField& f : fields) {
        line.Add(f.name, f.value);
    }
    return line.Text();
}

void JournalEvents::OnConnectionEvent(Kind kind, const ConnectionEntry& entry,
                                      const MonitorRule* rule) {
    // More than a whole budget can never go out one by one: only counted.
    if (pending_.size() < static_cast<size_t>(kBurst)) {
        pending_.push_back({kind, FieldsOf(kind, entry, rule)});
    } else {
        ++overflow_[static_cast<size_t>(kind)];
    }
}

void JournalEvents::Flush(double seconds) {
    // No refill on the first Flush, where lastFill_ is -1 and the bucket starts full, or when the
    // clock did not advance. For example, sending 1500 leaves 500 tokens, and a Flush 3 seconds
    // later adds 300, giving 800.
    if (lastFill_ >= 0 && seconds > lastFill_) {
        tokens_ = std::min(kBurst, tokens_ + (seconds - lastFill_) * kRatePerSecond);
    }
    lastFill_ = seconds;
    // Only whole tokens let an entry out: 12.7 tokens allow 12.
    const size_t allowed = std::min(pending_.size(), static_cast<size_t>(std::floor(tokens_)));
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (i < allowed) {
            // A failed send still spends its token and is counted in failed_.
            failed_ += sender_(pending_[i].fields) ? 0 : 1;
        } else {
            // Queued entries past the allowance join the overflow counts instead of waiting for
            // the next Flush.
            ++overflow_[static_cast<size_t>(pending_[i].kind)];
        }
    }
    tokens_ -= static_cast<double>(allowed);
    pending_.clear();

    uint64_t total = 0;
    for (const uint64_t n : overflow_) {
        total += n;
    }
    // Nothing was left out this refresh, so no aggregated entry is sent.
    if (total == 0) {
        return;
    }
    aggregated_ += total;
    const auto count = [this](Kind k) { return std::to_string(overflow_[static_cast<size_t>(k)]); };
    const std::string message =
        std::to_string(total) + " events of this refresh in counts only (added " +
        count(Kind::Added) + ", changed " + count(Kind::Changed) + ", closed " +
        count(Kind::Closed) + ", rule matches " + count(Kind::RuleMatched) + ")";
    // Not budgeted: one entry per refresh at most.
    failed_ += sender_({{"MESSAGE", message},
                        {"PRIORITY", kInfo},
                        {"SYSLOG_IDENTIFIER", kIdentifier},
                        {"RV_EVENT", "aggregated"},
                        {"RV_ADDED", count(Kind::Added)},
                        {"RV_CHANGED", count(Kind::Changed)},
                        {"RV_CLOSED", count(Kind::Closed)},
                        {"RV_RULE_MATCHED", count(Kind::RuleMatched)}})
                   ? 0
                   : 1;
    Trace("JournalEvents::Flush", "journal: %s", message.c_str());
    // Reset so the next refresh counts from zero.
    overflow_ = {};
}
