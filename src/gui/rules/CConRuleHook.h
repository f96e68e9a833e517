#pragma once

#include <QObject>

#include "gui/controls/CExtReportModel.h"

class CConMonitorPage;
class CRuleSide;
class CVistrelPage;
class ConnectionEntry;
class ConnectionManager;
class MonitorRule;

// The monitor rules' part of the connections page: carries out the actions of matching
// rules, and hands the selected connection to the monitor page for "Add to Rules" and
// "Hide".
class CConRuleHook : public QObject {
    Q_OBJECT
public:
    CConRuleHook(QObject* parent, CVistrelPage* owner, ConnectionManager& manager);

    // Matching under the rule lock, for one entry.
    void Match(ConnectionEntry& entry);
    void OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry);
    // Give a copy of `entry` to the monitor page (null: nothing happens).
    void AddToRules(const ConnectionEntry* entry);
    void Hide(const ConnectionEntry* entry);

    CRuleSide& Side() { return *side_; }
    // The monitor page of the owner's tabs, or null.
    CConMonitorPage* MonitorPage() const;

private:
    CVistrelPage* owner_;
    ConnectionManager& manager_;
    CRuleSide* side_;
};
