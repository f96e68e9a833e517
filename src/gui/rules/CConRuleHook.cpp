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

void CConRuleHook::Restyle(CExtReportModel& model, CExtReportModel::Row* row,
                           const ConnectionEntry& entry) {
    if (row == nullptr || !entry.styled) {
        return;
    }
    auto colour = [](uint32_t rgb) {
        return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                      static_cast<int>((rgb >> 16) & 0xFF));
    };
    if (entry.hasTextColor) {
        model.SetTextColor(row, colour(entry.textColor));
    }
    if (entry.hasBackColor) {
        model.SetBackground(row, colour(entry.backColor));
    }
    model.SetBold(row, entry.bold);
}

CConMonitorPage* CConRuleHook::MonitorPage() const {
    if (owner_ == nullptr) {
        return nullptr;
    }
    return qobject_cast<CConMonitorPage*>(owner_->Tabs()->widget(CVistrelPage::kMonitorTab));
}

void CConRuleHook::AddToRules(const ConnectionEntry* entry) {
    if (CConMonitorPage* page = entry ? MonitorPage() : nullptr) {
        page->AddRuleFromConnection(ConnectionEntry(*entry));
        owner_->Tabs()->setCurrentWidget(page);
    }
}

void CConRuleHook::Hide(const ConnectionEntry* entry) {
    if (CConMonitorPage* page = entry ? MonitorPage() : nullptr) {
        page->HideConnection(ConnectionEntry(*entry));
    }
}
