/*
 * Holds the monitor rules in a list with one enumeration cursor and tests a rule against a
 * connection entry. Matches goes through the rule's conditions one by one and rejects at the first
 * present condition the entry fails; fragment conditions use ContainsNoCase and address conditions
 * SameHost. Remove and Clear keep the cursor valid, since First and Next walk the same list.
 */
#include "core/rules/RuleSet.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionEntry.h"

namespace {

// ASCII lower case by table: matching runs for every row at every rule change.
constexpr auto kLower = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[static_cast<size_t>(c)] =
            static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return t;
}();

// Indexed through unsigned char, so bytes from 128 up, as in UTF-8 text, give no negative index
// and pass unchanged.
inline unsigned char Lower(char c) {
    return kLower[static_cast<unsigned char>(c)];
}

// A dual-stack socket shows an IPv4 peer as ::ffff:a.b.c.d: a rule on a.b.c.d means it too.
inline bool SameHost(const IpAddress& a, const IpAddress& b) {
    if (a.IsV4Mapped() || b.IsV4Mapped()) {
        return a.Unmapped() == b.Unmapped();
    }
    return a == b;
}

}  // namespace

bool ContainsNoCase(std::string_view text, std::string_view fragment) {
    if (fragment.empty()) {
        return true;
    }
    if (fragment.size() > text.size()) {
        return false;
    }
    // No lower-cased copies: candidates are found by the first character, then compared.
    const unsigned char first = Lower(fragment[0]);
    // Cannot underflow: the fragment is no longer than the text here. Example: text Firefox and
    // fragment FOX give last 4; i 0 fails at the second letter, i 4 matches all three.
    const size_t last = text.size() - fragment.size();
    const char* t = text.data();
    const char* f = fragment.data();
    for (size_t i = 0; i <= last; ++i) {
        if (Lower(t[i]) != first) {
            continue;
        }
        size_t k = 1;
        while (k < fragment.size() && Lower(t[i + k]) == Lower(f[k])) {
            ++k;
        }
        if (k == fragment.size()) {
            return true;
        }
    }
    return false;
}

void RuleSet::Add(std::unique_ptr<MonitorRule> rule) {
    if (rule) {
        rules_.push_back(std::move(rule));
    }
}

bool RuleSet::Remove(const MonitorRule* rule) {
    auto it = std::find_if(rules_.begin(), rules_.end(),
                           [rule](const auto& r) { return r.get() == rule; });
    if (it == rules_.end()) {
        return false;
    }
    // Advanced before the erase, because erasing a list element invalidates only iterators to it;
    // the cursor then points at the following rule or at the end.
    if (cursor_ == it) {
        ++cursor_;
    }
    rules_.erase(it);
    return true;
}

void RuleSet::Clear() {
    rules_.clear();
    // The old cursor pointed into the erased elements and must not be used again.
    cursor_ = rules_.end();
}

MonitorRule* RuleSet::First() {
    cursor_ = rules_.begin();
    return cursor_ == rules_.end() ? nullptr : cursor_->get();
}

MonitorRule* RuleSet::Next() {
    // At the end the cursor stays there, so repeated Next calls keep returning null.
    if (cursor_ == rules_.end()) {
        return nullptr;
    }
    ++cursor_;
    return cursor_ == rules_.end() ? nullptr : cursor_->get();
}

bool RuleSet::Holds(const MonitorRule* rule) const {
    return std::any_of(rules_.begin(), rules_.end(),
                       [rule](const auto& r) { return r.get() == rule; });
}

bool RuleSet::Matches(const MonitorRule& rule, const ConnectionEntry& entry) {
    if (!rule.Acts()) {
        return false;
    }
    // A protocol of 0 in the rule means any, even when the condition is present.
    if (rule.Proto.present && rule.Proto.value != 0 && rule.Proto.value != entry.protocol) {
        return false;
    }
    if (rule.LocalAddr.present && !SameHost(rule.LocalAddr.value, entry.localAddr)) {
        return false;
    }
    // Both ports are kept in network byte order, so they compare without conversion.
    if (rule.LocalPort.present && rule.LocalPort.value != entry.localPort) {
        return false;
    }
    if (rule.State.present && rule.State.value != entry.state) {
        return false;
    }
    if (rule.Country.present && rule.Country.value != entry.countryName) {
        return false;
    }
    // An entry that is not TCP skips these three tests, so it passes a rule whose only conditions
    // are remote ones.
    if (entry.IsTcp()) {
        if (rule.RemoteAddr.present && !SameHost(rule.RemoteAddr.value, entry.remoteAddr)) {
            return false;
        }
        if (rule.RemotePort.present && rule.RemotePort.value != entry.remotePort) {
            return false;
        }
        if (rule.Hostname.present && !ContainsNoCase(entry.hostName, rule.Hostname.value)) {
            return false;
        }
    }
    if (rule.Process.present && !ContainsNoCase(entry.processName, rule.Process.value)) {
        return false;
    }
    if (rule.Unit.present) {
        // The unit matches by its name or, when it has one, its container name.
        const CgroupUnit& unit = CgroupUnitTable::Instance().Get(entry.unit);
        if (!ContainsNoCase(unit.name, rule.Unit.value) &&
            !(unit.container.size() > 0 && ContainsNoCase(unit.container, rule.Unit.value))) {
            return false;
        }
    }
    if (rule.Organisation.present && !ContainsNoCase(entry.org, rule.Organisation.value)) {
        return false;
    }
    return true;
}
