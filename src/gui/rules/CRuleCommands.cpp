#include "gui/rules/CRuleCommands.h"

#include <QAction>
#include <QMessageBox>

#include "core/app/AppPaths.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"
#include "core/rules/CXmlDatabase.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/rules/CConMonitorPage.h"

namespace RuleCommands {

void LoadRuleFile(ConnectionManager& manager) {
    CXmlDatabase& database = CXmlDatabase::Instance();
    database.Open(AppPaths::Instance().RuleFilePath());
    database.LoadRules(manager);
}

bool SaveRuleFile(ConnectionManager& manager, QWidget* parent) {
    CXmlDatabase& database = CXmlDatabase::Instance();
    database.StoreRules(manager);
    if (database.Save()) {
        return true;
    }
    QMessageBox::warning(parent, QString::fromStdString(Text(759)),
                         QStringLiteral("The rules could not be saved to %1: %2")
                             .arg(QString::fromStdString(database.Path()),
                                  QString::fromStdString(database.Error())));
    return false;
}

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
    monitor->setChecked(manager.IsMonitorEnabled());
    CConMonitorPage* monitorPage = page->MonitorPage();
    QObject::connect(monitor, &QAction::triggered, monitorPage,
                     [monitorPage](bool on) { monitorPage->SetMonitorEnabled(on); });
    QObject::connect(monitorPage, &CConMonitorPage::MonitorSwitched, monitor,
                     &QAction::setChecked);
}

}  // namespace RuleCommands
