#pragma once

#include <QList>

#include "gui/connections/CConnectPage.h"
#include "gui/controls/CPageBase.h"

class CConLoggingPage;
class CConMonitorPage;
class CStatsPage;
class ConnectionLog;
class ConnectionManager;
class QLabel;
class QStatusBar;
class QTabWidget;

// The tab container: the four working pages, the status bar they share, the routing of
// the main window's commands to them and of their requests to one another.
class CVistrelPage : public CPageBase {
    Q_OBJECT
public:
    enum Tab { kConnectionsTab = 0, kStatisticsTab = 1, kMonitorTab = 2, kLogManagerTab = 3 };
    // The container's own status note, after the connections page's.
    static constexpr int kLogNote = CConnectPage::kNoteCount;

    // The connections page lists the connections of `manager`; their events go to `log`,
    // which must outlive the page.
    CVistrelPage(QWidget* parent, ConnectionManager& manager, ConnectionLog& log);
    ~CVistrelPage() override;

    CConnectPage* ConnectPage() const { return connectPage_; }
    CConMonitorPage* MonitorPage() const { return monitorPage_; }
    CStatsPage* StatisticsPage() const { return statsPage_; }
    CConLoggingPage* LogPage() const { return logPage_; }
    QTabWidget* Tabs() const { return tabs_; }
    QStatusBar* StatusBar() const { return statusBar_; }
    // The text of status bar pane 0 to 5.
    QString PaneText(int pane) const;
    void SetPaneText(int pane, const QString& text);
    // Notes at the right end of the status bar (shown while their text is not empty).
    void SetNoteText(int note, const QString& text, const QString& toolTip = {});
    QString NoteText(int note) const;
    // Gives the tab captions their language texts again.
    void ApplyTexts();
    // Shows the tab `step` places on, round from the last to the first.
    void StepTab(int step);

public slots:
    void OnMsgRefresh();
    void OnMsgOptions();
    void OnMsgSaveReport(const QString& path);
    void OnMsgUpdateStatus();
    // Log lines are being lost (`failing`), or are written again after `dropped` were lost.
    void ShowLoggingTrouble(bool failing, const QString& why, quint64 dropped);

private:
    QTabWidget* tabs_;
    QStatusBar* statusBar_;
    QList<QLabel*> panes_;
    QList<QLabel*> notes_;
    CConLoggingPage* logPage_ = nullptr;
    CConnectPage* connectPage_ = nullptr;
    CConMonitorPage* monitorPage_ = nullptr;
    CStatsPage* statsPage_ = nullptr;
    bool loggingTroubleShown_ = false;
};
