#pragma once

#include <QObject>

class CConnectPage;
class CConnectPropertyPage;
class CControlCommands;
class CModulePropertyPage;
class CProcessPropertyPage;
class CTrafficPropertyPage;
class QTabWidget;

// The tabs of the property pane under the connections list, following its selection: the
// connection always; its process and the process's modules when owners are known.
class CPropertyPages : public QObject {
    Q_OBJECT
public:
    CPropertyPages(CConnectPage* page, QTabWidget* tabs, CControlCommands* commands,
                   bool withProcess);

    CConnectPropertyPage* ConnectionPage() const { return connection_; }
    CProcessPropertyPage* ProcessPage() const { return process_; }
    CModulePropertyPage* ModulePage() const { return modules_; }
    CTrafficPropertyPage* TrafficPage() const { return traffic_; }

    // Shows the selected row of the page; keeps the last one when nothing is selected.
    void ShowSelection();
    // After a refresh: the selected connection's counters, and a sample of its rates.
    void ShowRefreshedTraffic();

private:
    CConnectPage* page_;
    CConnectPropertyPage* connection_;
    CTrafficPropertyPage* traffic_;
    CProcessPropertyPage* process_ = nullptr;
    CModulePropertyPage* modules_ = nullptr;
};
