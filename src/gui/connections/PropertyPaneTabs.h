#pragma once

#include <QObject>

class CConnectPage;
class CConnectPropertyPage;
class ConnectionControlCommands;
class ConnectionManager;
class CModulePropertyPage;
class CProcessPropertyPage;
class TrafficPropertyPage;
class QTabWidget;

// The tabs of the property pane under the connections list, following its selection: the
// connection always; its process and the process's modules when owners are known.
class PropertyPaneTabs : public QObject {
    Q_OBJECT
public:
    // `manager` holds the entries the page shows.
    PropertyPaneTabs(CConnectPage* page, ConnectionManager& manager, QTabWidget* tabs,
                     ConnectionControlCommands* commands, bool withProcess);

    CConnectPropertyPage* ConnectionPage() const { return connection_; }
    CProcessPropertyPage* ProcessPage() const { return process_; }
    CModulePropertyPage* ModulePage() const { return modules_; }
    TrafficPropertyPage* TrafficPage() const { return traffic_; }

    // Shows the selected row of the page; keeps the last one when nothing is selected.
    void ShowSelection();
    // After a refresh: the selected connection's counters, and a sample of its rates; the
    // rates of its process while the process tab is shown.
    void ShowRefreshedTraffic();

private:
    // The summed rates of the shown process, when its tab can be seen.
    void ShowProcessTraffic();

    CConnectPage* page_;
    ConnectionManager& manager_;
    CConnectPropertyPage* connection_;
    TrafficPropertyPage* traffic_;
    CProcessPropertyPage* process_ = nullptr;
    CModulePropertyPage* modules_ = nullptr;
};
