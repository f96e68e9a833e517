#pragma once

#include <QBasicTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/stats/StatsCounters.h"
#include "gui/controls/CPageBase.h"
#include "gui/controls/CommandIds.h"
#include "platform/ProtocolStatistics.h"

class StatsProtocolPage;
class QAction;
class QMenu;
class QTabWidget;

// The statistics tab: the TCP, UDP, IP and ICMP pages in a tab container of their own,
// refreshed together from one reading of the system's counters, on the "Interval"
// timer while "AutoRefresh" is on, and on Refresh (F5).
class CStatsPage : public CPageBase {
    Q_OBJECT
public:
    enum Command {
        kAutoRefresh = ID_STATS_AUTO_REFRESH,
        kRefresh = ID_REFRESH,
        kTcp = ID_STATS_TCP,
        kUdp = ID_STATS_UDP,
        kIp = ID_STATS_IP,
        kIcmp = ID_STATS_ICMP,
        kCopy = ID_COPY_ALL,
    };

    // The counters come from `source`; null reads the system's.
    explicit CStatsPage(QWidget* parent = nullptr,
                        std::unique_ptr<platform::IProtocolStatistics> source = nullptr);
    ~CStatsPage() override;

    // One reading of every counter into all four pages, unless the statistics tools are
    // switched off ("Debug.EnableTools" bit 2).
    void Refresh();
    void RefreshContent() override { Refresh(); }
    // The options were applied: the timer and the list colours follow the settings.
    void OnOptionsChanged();
    void ToggleAutoRefresh();

    QTabWidget* Tabs() const { return tabs_; }
    StatsProtocolPage* ProtocolPage(int index) const;
    StatsProtocolPage* CurrentPage() const;
    const StatsCounters& Counters() const { return counters_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    QAction* CommandAction(int command) const;
    bool RefreshTimerActive() const { return timer_.isActive(); }

    // What Save Report writes for the selected tab: its title, the headers and every
    // row's cells in the order the columns are shown.
    struct Report {
        QString title;
        QStringList headers;
        std::vector<QStringList> rows;
    };
    Report CurrentReport() const;
    // Writes the selected tab's report; a failure is shown to the user.
    bool SaveReport(const QString& path) override;

    void CopyFromList(int column) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildContextMenu();
    void StartTimer();

    std::unique_ptr<platform::IProtocolStatistics> source_;
    platform::CounterSnapshot snapshot_;
    StatsCounters counters_;
    QTabWidget* tabs_;
    std::vector<StatsProtocolPage*> pages_;
    QMenu* contextMenu_ = nullptr;
    std::unordered_map<int, QAction*> commands_;
    QBasicTimer timer_;
};
