/*
 * Links the connections page to the monitor rules. Match runs the manager's rule matching for one
 * entry while holding the rule lock. Each matched rule's actions are applied through the hook's
 * own CRuleSide. The add and hide commands find the monitor page among the owner's tabs and give
 * it a copy of the entry.
 */
#include "gui/rules/CConRuleHook.h"

#include <QTabWidget>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/rules/RuleActions.h"
#include "gui/app/CVistrelPage.h"
#include "gui/rules/CConMonitorPage.h"
#include "gui/rules/CRuleSide.h"

CConRuleHook::CConRuleHook(QObject* parent, CVistrelPage* owner, ConnectionManager& manager)
    : QObject(parent), owner_(owner), manager_(manager), side_(new CRuleSide(this)) {}

void CConRuleHook::Match(ConnectionEntry& entry) {
    Quor::CSingleLock lock(manager_.RuleLock());
    manager_.MatchRules(entry);
}

void CConRuleHook::OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) {
    ApplyRuleActions(rule, entry, *side_);
}

CConMonitorPage* CConRuleHook::MonitorPage() const {
    if (owner_ == nullptr) {
        return nullptr;
    }
    // qobject_cast gives null when the tab at kMonitorTab is missing or is not a CConMonitorPage,
    // so callers must check the result.
    return qobject_cast<CConMonitorPage*>(owner_->Tabs()->widget(CVistrelPage::kMonitorTab));
}

void CConRuleHook::AddToRules(const ConnectionEntry* entry) {
    if (CConMonitorPage* page = entry ? MonitorPage() : nullptr) {
        page->AddRuleFromConnection(ConnectionEntry(*entry));
        // The monitor tab is brought to the front only after the rule has been loaded into its
        // editor.
        owner_->Tabs()->setCurrentWidget(page);
    }
}

void CConRuleHook::Hide(const ConnectionEntry* entry) {
    if (CConMonitorPage* page = entry ? MonitorPage() : nullptr) {
        page->HideConnection(ConnectionEntry(*entry));
    }
}
