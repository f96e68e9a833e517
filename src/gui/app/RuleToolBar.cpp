/*
 * Binds the tool bar's add, hide and monitor actions to the page's subpages. Add and hide call the
 * connections page's slots for its selection. The monitor action becomes a checkable switch kept
 * in step with the monitor page in both directions.
 */
#include "gui/app/RuleToolBar.h"

#include <QAction>

#include "core/engine/ConnectionManager.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/rules/CConMonitorPage.h"

namespace RuleToolBar {

void Connect(CQuorToolBar* toolBar, CVistrelPage* page, ConnectionManager& manager) {
    CConnectPage* connections = page->ConnectPage();
    QAction* add = toolBar->Action(CQuorToolBar::kAddToRules);
    QAction* hide = toolBar->Action(CQuorToolBar::kHide);
    QAction* monitor = toolBar->Action(CQuorToolBar::kMonitor);
    for (QAction* a : {add, hide, monitor}) {
        a->setEnabled(true);
    }
    QObject::connect(add, &QAction::triggered, connections, &CConnectPage::AddSelectedToRules);
    QObject::connect(hide, &QAction::triggered, connections, &CConnectPage::HideSelected);
    monitor->setCheckable(true);
    // The button starts from the manager's state, before any switch signal arrives.
    monitor->setChecked(manager.IsMonitorEnabled());
    CConMonitorPage* monitorPage = page->MonitorPage();
    QObject::connect(monitor, &QAction::triggered, monitorPage,
                     [monitorPage](bool on) { monitorPage->SetMonitorEnabled(on); });
    // `setChecked` emits `toggled`, not `triggered`, so this never feeds back into
    // `SetMonitorEnabled`.
    QObject::connect(monitorPage, &CConMonitorPage::MonitorSwitched, monitor, &QAction::setChecked);
}

}  // namespace RuleToolBar
