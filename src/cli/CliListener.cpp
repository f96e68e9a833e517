#include "cli/CliListener.h"

#include "cli/CliNames.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/ProcessInfo.h"
#include "core/rules/RuleActions.h"

const CliListener::Process& CliListener::ProcessOf(uint32_t pid) {
    auto it = processes_.find(pid);
    if (it == processes_.end()) {
        // Many sockets share one process; read its facts once per refresh.
        ProcessInfo info(pid);
        Process p;
        if (info.LoadFacts(true) == 0) {
            p.name = info.Name();
            p.path = info.Path();
        }
        it = processes_.emplace(pid, std::move(p)).first;
    }
    return it->second;
}

void CliListener::OnConnectionAdded(ConnectionEntry& entry) {
    if (entry.pid != platform::kUnknownPid) {
        const Process& p = ProcessOf(entry.pid);
        entry.processName = p.name;
        entry.processPath = p.path;
    }
    if (hosts_ != nullptr) {
        hosts_->Fill(entry);
    }
    if (sink_ && Shown(entry)) {
        sink_("added", entry);
    }
}

void CliListener::OnConnectionChanged(ConnectionEntry& entry) {
    entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
    if (Shown(entry) && sink_) {
        sink_("changed", entry);
    }
}

void CliListener::OnConnectionClosed(ConnectionEntry& entry) {
    entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
    if (Shown(entry) && sink_) {
        sink_("closed", entry);
    }
}

bool CliListener::Shown(ConnectionEntry& entry) {
    if (rules_ != nullptr) {
        Quor::CSingleLock lock(rules_->RuleLock());
        rules_->MatchRules(entry);
    }
    return !entry.HasMark(ConnectionEntry::kMarkHidden);
}

bool CliListener::Renamed(ConnectionEntry& entry) {
    entry.SetMark(ConnectionEntry::kMarkMessageShown, false);
    entry.SetMark(ConnectionEntry::kMarkCommandRun, false);
    return Shown(entry);
}

void CliListener::OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) {
    if (ruleSystem_ != nullptr) {
        ApplyRuleActions(rule, entry, *ruleSystem_);
    }
}
