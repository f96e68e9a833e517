#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/app/SettingsStore.h"
#include "core/stats/StatsRows.h"
#include "gui/controls/CPageBase.h"

class CExtReportCtrl;
class ReportListModel;
class StatsChart;
class QSplitter;
class StatsCounters;

// One protocol page of the statistics tab: its counters in a report list with a rate
// beside each value, and the live chart of the rates of the selected rows below.
class StatsProtocolPage : public CPageBase {
    Q_OBJECT
public:
    // `ipv6`: the system has the second value column (or, for ICMP, the IPv6 block).
    StatsProtocolPage(StatsPage page, bool ipv6, QWidget* parent = nullptr);
    ~StatsProtocolPage() override;

    StatsPage Page() const { return page_; }
    bool HasV6() const { return ipv6_; }
    CExtReportCtrl* List() const { return list_; }
    ReportListModel* Model() const { return model_; }
    StatsChart* Chart() const { return chart_; }
    // The value cells (0 or 1) the page shows.
    int ValueCells() const { return cells_; }
    // Model column of a value cell and of its rate.
    int ValueColumn(int cell) const { return 2 + cell; }
    int RateColumn(int cell) const { return 2 + cells_ + cell; }

    // Rewrites the value and rate cells that changed and draws the new chart points.
    void ShowCounters(const StatsCounters& counters);
    // Takes the list colours of the settings.
    void OnOptionsChanged();
    // Selects the rows (indexes into StatsRows()) whose rates the chart draws.
    void SelectCounters(const std::vector<size_t>& rows);
    // Indexes into StatsRows() of the rows the chart draws now.
    std::vector<size_t> ChartedRows() const;

    // The list as a report: headers and cells in display order.
    QStringList ReportHeaders() const;
    std::vector<QStringList> ReportRows() const;
    QString ReportTitle() const;

    void CopyFromList(int column) override;

private:
    void BuildList();
    void UpdateChartLines();
    QString LineName(const StatsRow& row, int cell) const;

    StatsPage page_;
    bool ipv6_;
    int cells_;
    ColumnList columnList_;
    ReportListModel* model_;
    CExtReportCtrl* list_;
    StatsChart* chart_;
    QSplitter* splitter_;
    const StatsCounters* counters_ = nullptr;
    std::vector<QString> valueHeaders_;
};

// The four pages, in tab order.
class CStatsTcpPage : public StatsProtocolPage {
    Q_OBJECT
public:
    explicit CStatsTcpPage(bool ipv6, QWidget* parent = nullptr)
        : StatsProtocolPage(StatsPage::Tcp, ipv6, parent) {}
};

class CStatsUdpPage : public StatsProtocolPage {
    Q_OBJECT
public:
    explicit CStatsUdpPage(bool ipv6, QWidget* parent = nullptr)
        : StatsProtocolPage(StatsPage::Udp, ipv6, parent) {}
};

class CStatsIpPage : public StatsProtocolPage {
    Q_OBJECT
public:
    explicit CStatsIpPage(bool ipv6, QWidget* parent = nullptr)
        : StatsProtocolPage(StatsPage::Ip, ipv6, parent) {}
};

class CStatsIcmpPage : public StatsProtocolPage {
    Q_OBJECT
public:
    explicit CStatsIcmpPage(bool ipv6, QWidget* parent = nullptr)
        : StatsProtocolPage(StatsPage::Icmp, ipv6, parent) {}
};
