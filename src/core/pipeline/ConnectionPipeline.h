#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/SharedString.h"
#include "core/base/TextMap.h"
#include "core/engine/IConnectListener.h"
#include "core/engine/IpAddress.h"
#include "core/pipeline/IConnectionEvents.h"
#include "core/resolve/IResolveListener.h"

class AsnDatabase;
class ConnectionLogWriter;
class ConnectionManager;
class CountryDatabase;
class CQuorResolver;
class IConnectionView;
class IRuleSystem;
namespace platform {
class IControlGroups;
}

// Fills in every fact about a connection once, for every view. It listens to the
// connection manager and, for each new connection, reads the owner's process facts (once
// per process and refresh), names its unit (from the socket's control group, known once
// per group, else from its owner's), looks up the country and the autonomous system,
// takes the cached host name or asks the resolver (once per address and refresh), matches the
// rules, whose actions act through the rule system, and queues the log record; then it hands the
// entry to the view. Changed and closed connections are matched and logged likewise, and a host
// name that arrives later is stored on every entry of that address, which is matched again.
//
// Rules and the log see every connection, those a rule hides included; whether an entry
// is logged as added is decided by its being new before any rule runs, so a colouring rule
// that ends the entry's "new" look does not cost its log line.
//
// Threads: everything runs on the manager's thread except OnHostResolved (the resolver's
// threads) and WaitForNames (any thread); the control groups are asked on the manager's
// thread only. Sources given to the setters must outlive the
// pipeline or be replaced first.
class ConnectionPipeline : public IConnectListener, public IResolveListener {
public:
    // `manager` may be null for one-shot listings that only use FillIn.
    explicit ConnectionPipeline(ConnectionManager* manager);
    // Leaves the manager and the resolver, so that neither calls it afterwards.
    ~ConnectionPipeline() override;
    ConnectionPipeline(const ConnectionPipeline&) = delete;
    ConnectionPipeline& operator=(const ConnectionPipeline&) = delete;

    // Becomes the manager's listener (and the resolver's, when one is set).
    void Attach();
    // Stops listening to both; idempotent.
    void Detach();

    void SetView(IConnectionView* view) { view_ = view; }
    // Adds a receiver of added, changed, closed and rule-matched events (new connections
    // only, not those announced again); it must outlive the pipeline or be removed first.
    void AddEvents(IConnectionEvents* events);
    void RemoveEvents(IConnectionEvents* events);
    // What rule actions act through; null: rules still hide and colour, nothing acts.
    void SetRuleSystem(IRuleSystem* system) { ruleSystem_ = system; }
    // Countries of remote addresses; null or not loaded: none.
    void SetCountries(const CountryDatabase* countries) {
        countries_ = countries;
        countryTexts_.clear();
    }
    // AS numbers and organisations of remote addresses; null or not loaded: none.
    void SetAsns(const AsnDatabase* asns) {
        asns_ = asns;
        orgTexts_.clear();
    }
    // Where units come from (a socket's control group, else its owner's); null: none.
    void SetControlGroups(platform::IControlGroups* groups) { groups_ = groups; }
    // The resolver for host names not in the cache; null: cached names only, no requests.
    // Set before Attach.
    void SetResolver(CQuorResolver* resolver) { resolver_ = resolver; }
    // Whether the tables name owners: process facts are read only then.
    void SetOwnerFacts(bool on) { ownerFacts_ = on; }
    // The connection log; records are queued while `enabled` says so (always when empty).
    void SetLog(ConnectionLogWriter* writer, std::function<bool()> enabled = nullptr);
    // Called on a resolver thread when names have arrived for ApplyResolvedNames; it must
    // only hand over (post to the manager's thread, wake a loop).
    void SetNamesArrived(std::function<void()> callback);

    // The facts of a new connection without rules or log: process, unit, country, AS,
    // cached name (and one request for it). For listings of one snapshot.
    void FillIn(ConnectionEntry& entry);
    // Stores names that arrived since the last call on every entry of their addresses and
    // matches those entries again; the view hears OnEntryNamed for each whose name changed.
    // Manager's thread. Returns the number of entries named.
    size_t ApplyResolvedNames();
    // Waits until every name asked for has arrived, at most `limit`. True when none is
    // outstanding.
    bool WaitForNames(std::chrono::milliseconds limit);

    // The process name an entry gets when its owner's name cannot be read.
    static std::string UnknownProcessName();
    // True when the entry has a remote side whose country and host name mean something:
    // a TCP connection that is not listening, with a remote address.
    static bool HasRemoteSide(const ConnectionEntry& entry);

    // IConnectListener (manager's thread)
    void OnConnectionAdded(ConnectionEntry& entry) override;
    void OnConnectionChanged(ConnectionEntry& entry) override;
    void OnConnectionClosed(ConnectionEntry& entry) override;
    void OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) override;
    void OnRulesChanged() override;
    // IResolveListener (a resolver thread)
    void OnHostResolved(const IpAddress& address) override;

private:
    // The facts of one process, shared by the entries it owns.
    struct Owner {
        SharedString name;
        SharedString path;
        uint64_t startTime = 0;
    };
    // Caches that hold for one refresh of the manager.
    void StartOfRefresh();
    const Owner& OwnerOf(uint32_t pid);
    void FillCountry(ConnectionEntry& entry) const;
    const SharedString& OrgText(std::string_view org);
    void FillUnit(ConnectionEntry& entry);
    uint32_t ProcessUnit(uint32_t pid);
    void FillHostName(ConnectionEntry& entry);
    void Match(ConnectionEntry& entry);
    void Log(const ConnectionEntry& entry, int event);
    void Tell(IConnectionEvents::Kind kind, const ConnectionEntry& entry,
              const MonitorRule* rule = nullptr);

    ConnectionManager* manager_;
    IConnectionView* view_ = nullptr;
    IRuleSystem* ruleSystem_ = nullptr;
    // While a host name is applied: the rules that matched the entry before it. Only the
    // others start their program or show their message on this match, so each rule does
    // that once per connection.
    const std::vector<const MonitorRule*>* matchedBeforeName_ = nullptr;
    std::vector<IConnectionEvents*> events_;
    const CountryDatabase* countries_ = nullptr;
    // The code and name of each country met since the refresh began, shared by the entries
    // of that country.
    mutable std::unordered_map<std::string, std::pair<SharedString, SharedString>> countryTexts_;
    // Each organisation's name once, shared by its entries.
    TextMap<SharedString> orgTexts_;
    const AsnDatabase* asns_ = nullptr;
    platform::IControlGroups* groups_ = nullptr;
    CQuorResolver* resolver_ = nullptr;
    ConnectionLogWriter* log_ = nullptr;
    std::function<bool()> logEnabled_;
    bool ownerFacts_ = true;
    bool attached_ = false;
    bool resolverAttached_ = false;

    int32_t refreshSeen_ = -1;
    std::unordered_map<uint32_t, Owner> owners_;
    std::unordered_set<IpAddress> requested_;
    std::unordered_map<uint32_t, uint32_t> processUnits_;  // per refresh: PID -> unit
    // Group ids name one group for the system's life: kept across refreshes.
    std::unordered_map<uint64_t, uint32_t> groupUnits_;

    // Shared with the resolver threads.
    std::mutex namesLock_;
    std::condition_variable namesArrived_;
    std::unordered_set<IpAddress> waiting_;
    std::vector<IpAddress> resolved_;
    std::function<void()> namesCallback_;
};
