/*
 * Carries each connection the manager reports through filling in, rule matching, logging and
 * handing to the view and event receivers. The per-refresh caches (owners_, countryTexts_,
 * requested_, processUnits_) are emptied by StartOfRefresh when the manager's refresh counter
 * moves, so each process, country and address is looked up once per refresh, while groupUnits_
 * outlives refreshes up to a bound. Host names arrive in two halves: FillHostName records an
 * address in waiting_ and asks the resolver, and OnHostResolved, on a resolver thread, moves it to
 * resolved_ under namesLock_ and wakes the owner. ApplyResolvedNames then stores the cached name
 * on the manager's thread and matches those entries again, passing through matchedBeforeName_ the
 * rules whose actions already ran, so OnRuleMatched does not repeat them.
 */
#include "core/pipeline/ConnectionPipeline.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/ProcessInfo.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/pipeline/IConnectionView.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CQuorResolver.h"
#include "core/resolve/CountryDatabase.h"
#include "core/resolve/HostNameText.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "core/rules/RuleSet.h"
#include "platform/ControlGroups.h"

namespace {

// The "N/A" of the language file.
constexpr int kNotAvailableText = 198;
// A bound on remembered group ids; a system that makes and drops groups all day starts
// over now and then.
constexpr size_t kMaxRememberedGroups = 100000;

}  // namespace

// Only stores the manager; nothing listens until Attach, so the setters, SetResolver above all,
// can run first.
ConnectionPipeline::ConnectionPipeline(ConnectionManager* manager) : manager_(manager) {}

ConnectionPipeline::~ConnectionPipeline() {
    Detach();
}

// Each half has its own flag, so a second call never registers twice, and a resolver set after the
// first call is still added by a later one.
void ConnectionPipeline::Attach() {
    if (manager_ != nullptr && !attached_) {
        manager_->SetListener(this);
        attached_ = true;
    }
    if (resolver_ != nullptr && !resolverAttached_) {
        resolver_->AddListener(this);
        resolverAttached_ = true;
    }
}

void ConnectionPipeline::Detach() {
    if (resolverAttached_) {
        // The resolver holds its listener lock while it calls us: once this returns, no
        // call is in progress.
        resolver_->RemoveListener(this);
        resolverAttached_ = false;
    }
    if (attached_) {
        // The manager's listener is cleared only while it is still this pipeline, so a listener
        // installed since then is left in place.
        if (manager_->Listener() == this) {
            manager_->SetListener(nullptr);
        }
        attached_ = false;
    }
}

void ConnectionPipeline::SetLog(ConnectionLogWriter* writer, std::function<bool()> enabled) {
    log_ = writer;
    logEnabled_ = std::move(enabled);
}

void ConnectionPipeline::SetNamesArrived(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(namesLock_);
    namesCallback_ = std::move(callback);
}

// Null and repeated receivers are ignored, so each receiver hears each event once, in the order
// they were added.
void ConnectionPipeline::AddEvents(IConnectionEvents* events) {
    if (events != nullptr && std::find(events_.begin(), events_.end(), events) == events_.end()) {
        events_.push_back(events);
    }
}

void ConnectionPipeline::RemoveEvents(IConnectionEvents* events) {
    events_.erase(std::remove(events_.begin(), events_.end(), events), events_.end());
}

void ConnectionPipeline::Tell(IConnectionEvents::Kind kind, const ConnectionEntry& entry,
                              const MonitorRule* rule) {
    for (IConnectionEvents* events : events_) {
        events->OnConnectionEvent(kind, entry, rule);
    }
}

std::string ConnectionPipeline::UnknownProcessName() {
    return Text(kNotAvailableText);
}

bool ConnectionPipeline::HasRemoteSide(const ConnectionEntry& entry) {
    return entry.IsTcp() && entry.state != platform::kStateListen && !entry.remoteAddr.IsAny();
}

// Runs on every FillIn but clears only when the counter has moved. Without a manager nothing is
// ever cleared, so a one-shot listing keeps its caches for the pipeline's life.
void ConnectionPipeline::StartOfRefresh() {
    if (manager_ == nullptr || manager_->RefreshCounter() == refreshSeen_) {
        return;
    }
    // A PID may name another process by the next refresh, and an address asked for in
    // one refresh may be asked for again in a later one.
    refreshSeen_ = manager_->RefreshCounter();
    owners_.clear();
    countryTexts_.clear();
    requested_.clear();
    processUnits_.clear();
}

// Each PID is read once per refresh, whether or not loading works: a process whose facts fail to
// load (LoadFacts not 0) is remembered with the unknown name and start time 0, and kUnknownPid is
// never read. The returned reference survives later inserts, since unordered_map does not move its
// elements, but not the next StartOfRefresh.
const ConnectionPipeline::Owner& ConnectionPipeline::OwnerOf(uint32_t pid) {
    auto it = owners_.find(pid);
    if (it == owners_.end()) {
        Owner owner;
        if (pid != platform::kUnknownPid) {
            ProcessInfo process(pid);
            if (process.LoadFacts(true) == 0) {
                owner.name = process.Name();
                owner.path = process.Path();
                // What a later terminate checks, so that it never reaches a process that
                // took the PID over.
                owner.startTime = process.StartTime();
            }
        }
        if (owner.name.empty()) {
            owner.name = UnknownProcessName();
        }
        it = owners_.emplace(pid, std::move(owner)).first;
    }
    return it->second;
}

void ConnectionPipeline::FillCountry(ConnectionEntry& entry) const {
    if (countries_ == nullptr || !countries_->IsLoaded() || !HasRemoteSide(entry)) {
        return;
    }
    std::string code = countries_->CountryCode(entry.remoteAddr);
    auto it = countryTexts_.find(code);
    if (it == countryTexts_.end()) {
        const std::string* name = countries_->CountryName(code);
        // Built from `code` before `code` is moved into the key below; the other order would build
        // it from a moved-from string.
        SharedString shared(code);
        it = countryTexts_
                 .emplace(std::move(code),
                          std::pair{std::move(shared), SharedString(name ? *name : std::string())})
                 .first;
    }
    entry.countryCode = it->second.first;
    entry.countryName = it->second.second;
}

// The placeholder 0 from emplace lets one lookup both find and reserve the PID; it is overwritten
// below. A group path whose unit looks like a Flatpak scope named X is interned again with the
// second argument true only when the sandbox's app id, passed through SafeHostName, equals X.
uint32_t ConnectionPipeline::ProcessUnit(uint32_t pid) {
    const auto [it, added] = processUnits_.emplace(pid, 0);
    if (!added) {
        return it->second;
    }
    CgroupUnitTable& units = CgroupUnitTable::Instance();
    const std::string path = groups_->PathOfProcess(pid);
    uint32_t unit = units.Intern(path);
    // Anyone can name a scope like a Flatpak app; the sandbox's own record confirms it.
    if (units.Get(unit).kind == CgroupUnit::Kind::kFlatpak &&
        SafeHostName(groups_->FlatpakAppId(pid)) == units.Get(unit).name) {
        unit = units.Intern(path, true);
    }
    it->second = unit;
    return unit;
}

// The socket's control group comes first and the owner's group second. A group whose path comes
// back empty is not remembered, so it is asked again the next time.
void ConnectionPipeline::FillUnit(ConnectionEntry& entry) {
    if (groups_ == nullptr) {
        return;
    }
    const bool knownOwner = entry.pid != platform::kUnknownPid;
    if (entry.cgroupId != 0) {
        auto it = groupUnits_.find(entry.cgroupId);
        if (it == groupUnits_.end()) {
            const std::string path = groups_->PathOf(entry.cgroupId);
            if (!path.empty()) {
                // At the bound the whole map is dropped rather than one entry; the following
                // lookups read their paths again.
                if (groupUnits_.size() >= kMaxRememberedGroups) {
                    groupUnits_.clear();
                }
                it = groupUnits_.emplace(entry.cgroupId, CgroupUnitTable::Instance().Intern(path))
                         .first;
            }
        }
        if (it != groupUnits_.end()) {
            entry.unit = it->second;
            // A Flatpak scope is confirmed through its process, where that is known.
            if (knownOwner &&
                CgroupUnitTable::Instance().Get(entry.unit).kind == CgroupUnit::Kind::kFlatpak) {
                // The process's unit replaces the group's only when both name the same path;
                // otherwise the group's unconfirmed unit stays.
                const uint32_t own = ProcessUnit(entry.pid);
                if (CgroupUnitTable::Instance().Get(own).path ==
                    CgroupUnitTable::Instance().Get(entry.unit).path) {
                    entry.unit = own;
                }
            }
            return;
        }
    }
    if (knownOwner) {
        entry.unit = ProcessUnit(entry.pid);
    }
}

void ConnectionPipeline::FillHostName(ConnectionEntry& entry) {
    if (!HasRemoteSide(entry)) {
        return;
    }
    {
        CQuorHostCache& cache = CQuorHostCache::Instance();
        Quor::SingleLock lock(cache);
        entry.hostName = cache.Lookup(entry.remoteAddr);
    }
    // One request per address and refresh: the answer names every entry of it.
    if (!entry.hostName.empty() || resolver_ == nullptr ||
        !requested_.insert(entry.remoteAddr).second) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(namesLock_);
        // Recorded before the request is sent: an answer that came at once on a resolver thread
        // would otherwise find nothing to erase and stay in waiting_, and WaitForNames would run
        // out its limit.
        waiting_.insert(entry.remoteAddr);
    }
    resolver_->Request(entry.remoteAddr);
}

// Empty organisations share one static empty text. The returned reference lives in orgTexts_ until
// SetAsns clears it.
const SharedString& ConnectionPipeline::OrgText(std::string_view org) {
    static const SharedString none;
    if (org.empty()) {
        return none;
    }
    auto it = orgTexts_.find(org);
    if (it == orgTexts_.end()) {
        it = orgTexts_.emplace(std::string(org), SharedString(std::string(org))).first;
    }
    return it->second;
}

void ConnectionPipeline::FillIn(ConnectionEntry& entry) {
    // Must come first, so that no lookup below reads a cache left over from the previous refresh.
    StartOfRefresh();
    // With owner facts off, the entry's process fields are left as they came.
    if (ownerFacts_) {
        const Owner& owner = OwnerOf(entry.pid);
        entry.processName = owner.name;
        entry.processPath = owner.path;
        entry.processStartTime = owner.startTime;
    }
    FillUnit(entry);
    FillCountry(entry);
    if (asns_ != nullptr && asns_->IsLoaded() && HasRemoteSide(entry)) {
        const AsnDatabase::Answer as = asns_->Find(entry.remoteAddr);
        entry.asn = as.asn;
        entry.org = OrgText(as.org);
    }
    FillHostName(entry);
}

void ConnectionPipeline::Match(ConnectionEntry& entry) {
    // Without a manager there are no rules, so FillIn-only listings never match.
    if (manager_ == nullptr) {
        return;
    }
    Quor::SingleLock lock(manager_->RuleLock());
    manager_->MatchRules(entry);
}

void ConnectionPipeline::Log(const ConnectionEntry& entry, int event) {
    // An empty `enabled` function means always on; the record is stamped with the wall-clock
    // seconds at queueing, not at the connection's change.
    if (log_ == nullptr || (logEnabled_ && !logEnabled_())) {
        return;
    }
    log_->Queue(entry, static_cast<LogRecord::Event>(event),
                static_cast<int64_t>(std::time(nullptr)));
}

void ConnectionPipeline::OnConnectionAdded(ConnectionEntry& entry) {
    if (entry.HasMark(ConnectionEntry::kMarkFilledIn)) {
        // Announced again (ReannounceVisible): nothing about the connection is new.
        if (view_ != nullptr) {
            view_->OnEntryAdded(entry);
        }
        return;
    }
    // Set before any work, so a later announcement of the same entry takes the early return above.
    // An entry that is not new is matched and shown but never filled in, logged or told.
    entry.SetMark(ConnectionEntry::kMarkFilledIn, true);
    // Decided before any rule runs: a rule may take the entry's "new" look away.
    const bool isNew = entry.status == ConnectionEntry::kNew;
    if (isNew) {
        FillIn(entry);
    }
    Match(entry);
    if (isNew) {
        Log(entry, LogRecord::kAdded);
        Tell(IConnectionEvents::Kind::Added, entry);
    }
    if (view_ != nullptr) {
        view_->OnEntryAdded(entry);
    }
}

void ConnectionPipeline::OnConnectionChanged(ConnectionEntry& entry) {
    // The message may be shown again for the new state.
    entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
    Match(entry);
    Log(entry, LogRecord::kChanged);
    Tell(IConnectionEvents::Kind::Changed, entry);
    if (view_ != nullptr) {
        view_->OnEntryChanged(entry);
    }
}

// Receivers and the view hear of the close before its record is queued, the reverse of
// OnConnectionChanged.
void ConnectionPipeline::OnConnectionClosed(ConnectionEntry& entry) {
    entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
    Match(entry);
    Tell(IConnectionEvents::Kind::Closed, entry);
    if (view_ != nullptr) {
        view_->OnEntryClosed(entry);
    }
    Log(entry, LogRecord::kClosed);
}

void ConnectionPipeline::OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) {
    // Receivers hear the match even when no rule system is set and no action runs.
    Tell(IConnectionEvents::Kind::RuleMatched, entry, &rule);
    if (ruleSystem_ == nullptr) {
        return;
    }
    // Example: rule A matched before the name and showed its message, so `shown` is true; rule B
    // matches only now. Both marks are cleared, so ApplyRuleActions treats B as fresh and shows
    // B's message, and each mark is then set to its old value or B's result, so A's record is
    // kept.
    if (matchedBeforeName_ != nullptr &&
        std::find(matchedBeforeName_->begin(), matchedBeforeName_->end(), &rule) ==
            matchedBeforeName_->end()) {
        // The host name made this rule match: its program and message have not acted on
        // this connection yet. The entry's marks stay as the other rules left them.
        const bool shown = entry.HasMark(ConnectionEntry::kMarkMessageShown);
        const bool run = entry.HasMark(ConnectionEntry::kMarkCommandRun);
        entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
        entry.SetMark(ConnectionEntry::kMarkCommandRun, false);
        ApplyRuleActions(rule, entry, *ruleSystem_);
        entry.SetMark(ConnectionEntry::kMarkMessageShown,
                      shown || entry.HasMark(ConnectionEntry::kMarkMessageShown));
        entry.SetMark(ConnectionEntry::kMarkCommandRun,
                      run || entry.HasMark(ConnectionEntry::kMarkCommandRun));
        return;
    }
    ApplyRuleActions(rule, entry, *ruleSystem_);
}

void ConnectionPipeline::OnRulesChanged() {
    if (manager_ == nullptr) {
        return;
    }
    // One pass: each entry is matched and handed to the view at once.
    {
        Quor::SingleLock lock(manager_->RuleLock());
        // Runs under the rule lock; the view is told that the whole pass is finished only after
        // the lock is released.
        manager_->ForEachEntry([this](ConnectionEntry& entry) {
            manager_->MatchRules(entry);
            if (view_ != nullptr) {
                view_->OnEntryRematched(entry);
            }
            entry.SetMark(ConnectionEntry::kMarkUnstyled, false);
        });
    }
    if (view_ != nullptr) {
        view_->OnRulesApplied();
    }
}

void ConnectionPipeline::OnHostResolved(const IpAddress& address) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(namesLock_);
        waiting_.erase(address);
        const bool first = resolved_.empty();
        resolved_.push_back(address);
        // One wake-up per batch: the owner takes everything that arrived meanwhile.
        if (first) {
            // Copied under the lock but called after release, so the callback may itself take
            // namesLock_, for example by calling WaitForNames, without deadlock. With three
            // answers before the owner drains resolved_, only the first triggers a call.
            callback = namesCallback_;
        }
    }
    namesArrived_.notify_all();
    if (callback) {
        callback();
    }
}

bool ConnectionPipeline::WaitForNames(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(namesLock_);
    // True at once when nothing is outstanding. Only OnHostResolved shrinks waiting_, so an
    // address whose answer never comes keeps this waiting the full limit.
    return namesArrived_.wait_for(lock, limit, [this] { return waiting_.empty(); });
}

size_t ConnectionPipeline::ApplyResolvedNames() {
    std::unordered_set<IpAddress> addresses;
    {
        // Drained into a set under the lock: repeated answers collapse, and resolver threads are
        // not held up while entries are walked.
        std::lock_guard<std::mutex> lock(namesLock_);
        addresses.insert(resolved_.begin(), resolved_.end());
        resolved_.clear();
    }
    if (addresses.empty() || manager_ == nullptr) {
        return 0;
    }
    size_t named = 0;
    CQuorHostCache& cache = CQuorHostCache::Instance();
    manager_->ForEachEntry([&](ConnectionEntry& entry) {
        if (!HasRemoteSide(entry) || !addresses.contains(entry.remoteAddr)) {
            return;
        }
        SharedString name;
        {
            Quor::SingleLock lock(cache);
            name = cache.Lookup(entry.remoteAddr);
        }
        // An empty or unchanged name causes no new match and no view call, and is not counted.
        if (name.empty() || name == entry.hostName) {
            return;
        }
        // A rule on the host name may match now. The rules that matched before have
        // started their program and shown their message already; those are not repeated.
        // (FirstRule and NextRule take the rule lock themselves.)
        std::vector<const MonitorRule*> before;
        if (manager_->IsMonitorEnabled()) {
            for (const MonitorRule* r = manager_->FirstRule(); r != nullptr;
                 r = manager_->NextRule()) {
                if (RuleSet::Matches(*r, entry)) {
                    before.push_back(r);
                }
            }
        }
        entry.hostName = std::move(name);
        ++named;
        // Points at a local only for the length of Match; it is reset at once, so OnRuleMatched
        // never sees it outside this call.
        matchedBeforeName_ = &before;
        Match(entry);
        matchedBeforeName_ = nullptr;
        if (view_ != nullptr) {
            view_->OnEntryNamed(entry);
        }
    });
    return named;
}
