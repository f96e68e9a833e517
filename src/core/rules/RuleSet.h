#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string_view>

#include "core/rules/MonitorRule.h"

class ConnectionEntry;

// The monitor rules of ConnectionManager in the order they were added, which is the
// order in which they are listed, saved and tested. Not locked itself: the manager's
// rule lock guards it.
class RuleSet {
public:
    // Takes ownership; appends.
    void Add(std::unique_ptr<MonitorRule> rule);
    // Destroys the rule; false when the set does not hold it.
    bool Remove(const MonitorRule* rule);
    void Clear();

    // The one enumeration cursor: First puts it on the first rule, Next advances it.
    // Removing the rule under the cursor moves the cursor to the rule after it.
    MonitorRule* First();
    MonitorRule* Next();

    size_t Size() const { return rules_.size(); }
    bool Holds(const MonitorRule* rule) const;

    // Calls f(MonitorRule&) for each rule that matches `entry`, in order.
    template <class F>
    void ForEachMatch(const ConnectionEntry& entry, F&& f) {
        for (const auto& rule : rules_) {
            if (Matches(*rule, entry)) {
                f(*rule);
            }
        }
    }

    // The test of one rule against one entry. Addresses compare as whole addresses of
    // the same family, an IPv4-mapped IPv6 address as its IPv4 address. Remote address, remote port
    // and host name are tested for TCP entries only. Process and host name are fragments, compared
    // without regard to ASCII case; the country is compared exactly.
    static bool Matches(const MonitorRule& rule, const ConnectionEntry& entry);

private:
    using List = std::list<std::unique_ptr<MonitorRule>>;
    List rules_;
    List::iterator cursor_ = rules_.end();
};

// True when `fragment` occurs in `text`, ASCII letters compared without regard to case.
// An empty fragment occurs in every text.
bool ContainsNoCase(std::string_view text, std::string_view fragment);
