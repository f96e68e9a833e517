/*
 * Builds the property pane's tabs and keeps them in step with the connections page. The connection
 * and traffic tabs always exist; the process and modules tabs exist only with withProcess, in the
 * tab order connection, process, modules, traffic. A selection change fills every tab from the
 * selected entry. A refresh updates only the traffic counters, adds one chart sample and updates
 * the process rates. The object is parented to the page, so it lives as long as the page does.
 */
#include "gui/connections/PropertyPaneTabs.h"

#include <QTabWidget>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/ProcessTraffic.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/connections/CConnectPage.h"
#include "gui/connections/CConnectPropertyPage.h"
#include "gui/connections/CModulePropertyPage.h"
#include "gui/connections/CProcessPropertyPage.h"
#include "gui/connections/TrafficPropertyPage.h"

PropertyPaneTabs::PropertyPaneTabs(CConnectPage* page, ConnectionManager& manager, QTabWidget* tabs,
                                   ConnectionControlCommands* commands, bool withProcess)
    : QObject(page),
      page_(page),
      manager_(manager),
      connection_(new CConnectPropertyPage),
      traffic_(new TrafficPropertyPage) {
    tabs->addTab(connection_, QString::fromStdString(Text(IDS_PROP_TAB_CONNECTION)));
    // Without this branch process_ and modules_ stay null. They are created together, so later
    // code checks only process_ before touching modules_.
    if (withProcess) {
        process_ = new CProcessPropertyPage(commands);
        modules_ = new CModulePropertyPage;
        tabs->addTab(process_, QString::fromStdString(Text(IDS_PROP_TAB_PROCESS)));
        tabs->addTab(modules_, QString::fromStdString(Text(IDS_PROP_TAB_MODULES)));
    }
    tabs->addTab(traffic_, QString::fromStdString(Text(IDS_TRAFFIC_TAB)));
    connect(page, &CConnectPage::SelectionChanged, this, &PropertyPaneTabs::ShowSelection);
    connect(page, &CConnectPage::Refreshed, this, &PropertyPaneTabs::ShowRefreshedTraffic);
    if (process_ != nullptr) {
        // A page that comes into sight shows the rates of now, not of when it was last seen.
        connect(process_, &CProcessPropertyPage::Revealed, this,
                &PropertyPaneTabs::ShowProcessTraffic);
    }
}

void PropertyPaneTabs::ShowProcessTraffic() {
    if (process_ == nullptr || !process_->isVisible()) {
        return;  // a walk over every entry, only for a page someone sees
    }
    process_->ShowTraffic(
        SumProcessTraffic(manager_, process_->ShownPid(), process_->ShownStartTime()));
}

void PropertyPaneTabs::ShowRefreshedTraffic() {
    if (const ConnectionEntry* entry = page_->SelectedEntry()) {
        // true makes this refresh a chart sample; ShowSelection passes false, so reselecting a row
        // adds no point.
        traffic_->ShowTraffic(entry->id, entry->traffic, true);
    }
    ShowProcessTraffic();
}

void PropertyPaneTabs::ShowSelection() {
    const ConnectionEntry* entry = page_->SelectedEntry();
    // With nothing selected, the tabs keep showing the last entry.
    if (entry == nullptr) {
        return;
    }
    connection_->ShowConnection(*entry);
    traffic_->ShowTraffic(entry->id, entry->traffic, false);
    if (process_ != nullptr) {
        // The process page records the PID and start time here; ShowProcessTraffic reads them back
        // through ShownPid and ShownStartTime.
        process_->ShowProcess(entry->pid, entry->processStartTime);
        process_->ShowUnit(entry->unit);
        modules_->ShowModules(entry->pid, entry->processStartTime);
        ShowProcessTraffic();
    }
}
