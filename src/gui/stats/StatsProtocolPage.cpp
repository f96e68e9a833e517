/*
 * One protocol's statistics page: a list of its counters above a chart of the selected ones.
 * BuildList sets up the columns and restores their saved widths and order. It then appends one
 * list row per counter, plus ICMPv4 and ICMPv6 heading rows on an ICMP page with IPv6; each row's
 * data pointer is either its StatsRow or a heading marker. ShowCounters fills the value and rate
 * cells from the shared counters and keeps their address, which UpdateChartLines needs to point
 * chart lines at the counters' histories. The list selection decides which rows are charted, and
 * the report methods read the cells in the order the columns are shown.
 */
#include "gui/stats/StatsProtocolPage.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/stats/StatsCounters.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/ReportListModel.h"
#include "gui/controls/ThemeManager.h"
#include "gui/stats/StatsChart.h"

namespace {

// The data pointers of the ICMP heading rows.
const char kHeadingV4 = 0;
// Only the addresses of these two objects are used, as markers that cannot equal any counter row's
// address; their values play no part.
const char kHeadingV6 = 0;

ColumnList ColumnListOf(StatsPage page) {
    switch (page) {
        case StatsPage::Tcp:
            return ColumnList::StatsTcp;
        case StatsPage::Udp:
            return ColumnList::StatsUdp;
        case StatsPage::Ip:
            return ColumnList::StatsIp;
        case StatsPage::Icmp:
            return ColumnList::StatsIcmp;
    }
    // Reached only for a value outside the four pages.
    return ColumnList::StatsTcp;
}

size_t IndexOf(const StatsRow* row) {
    // The pointer difference is an index into StatsRows() only when row lies in that same array,
    // as every data pointer except the heading markers is expected to.
    return static_cast<size_t>(row - StatsRows().data());
}

// The counter row behind a list row; null for a heading.
const StatsRow* CounterOf(const ReportListModel::Row* item) {
    // A heading is told apart by comparing its address with the two markers; any other data
    // pointer is cast back to the StatsRow it was appended with.
    return item->data == &kHeadingV4 || item->data == &kHeadingV6
               ? nullptr
               : static_cast<const StatsRow*>(item->data);
}

}  // namespace

// cells_ is the number of value cells per row: two on ICMP (in and out) and on a page that has
// IPv6 counters when the system keeps them, otherwise one.
StatsProtocolPage::StatsProtocolPage(StatsPage page, bool ipv6, QWidget* parent)
    : CPageBase(parent),
      page_(page),
      ipv6_(ipv6),
      cells_(page == StatsPage::Icmp || (ipv6 && StatsPageHasV6(page)) ? 2 : 1),
      columnList_(ColumnListOf(page)),
      model_(new ReportListModel(this)),
      list_(new CExtReportCtrl),
      chart_(new StatsChart),
      splitter_(new QSplitter(Qt::Vertical)) {
    BuildList();
    splitter_->addWidget(list_);
    splitter_->addWidget(chart_);
    // Three fifths for the list, which then shows the TCP rows whole on a common window.
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    splitter_->setSizes({3000, 2000});
    splitter_->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
}

StatsProtocolPage::~StatsProtocolPage() {
    // Saved under the page's own column list, the same key BuildList loads from.
    Settings().SaveColumnState(columnList_, list_->ColumnWidths(), list_->ColumnOrder());
}

void StatsProtocolPage::BuildList() {
    switch (page_) {
        case StatsPage::Tcp:
            valueHeaders_ = {Tr(IDS_STAT_COL_VALUE)};
            break;
        case StatsPage::Udp:
            valueHeaders_ =
                ipv6_ ? std::vector<QString>{QStringLiteral("UDPv4"), QStringLiteral("UDPv6")}
                      : std::vector<QString>{Tr(IDS_STAT_COL_VALUE)};
            break;
        case StatsPage::Ip:
            valueHeaders_ =
                ipv6_ ? std::vector<QString>{QStringLiteral("IPv4"), QStringLiteral("IPv6")}
                      : std::vector<QString>{Tr(IDS_STAT_COL_VALUE)};
            break;
        case StatsPage::Icmp:
            valueHeaders_ = {Tr(IDS_ICMP_COL_IN), Tr(IDS_ICMP_COL_OUT)};
            break;
    }
    // Widths are pixels at the small dialog font; a wider font widens them alike.
    const double scale = std::max(1.0, list_->fontMetrics().averageCharWidth() / 5.0);
    auto width = [scale](int pixels) { return static_cast<int>(pixels * scale); };
    model_->AddColumn(Tr(IDS_STAT_COL_NUMBER), width(30), Qt::AlignLeft);
    model_->AddColumn(Tr(IDS_STAT_COL_NAME), width(240), Qt::AlignLeft);
    for (const QString& header : valueHeaders_) {
        model_->AddColumn(header, width(80), Qt::AlignLeft);
    }
    // A rate column is headed by its value's header with the "per second" suffix.
    for (const QString& header : valueHeaders_) {
        model_->AddColumn(header + Tr(IDS_STAT_COL_RATE), width(70), Qt::AlignLeft);
    }
    list_->SetReportModel(model_);
    list_->SetRowHeight(16 + 4);
    // Several rows can be chosen at once, each a line of the chart.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    OnOptionsChanged();

    // Each rate stands beside its value unless the user arranged the columns otherwise.
    const int columns = model_->ColumnCount();
    // With two cells the logical columns are 0 number, 1 name, 2 and 3 values, 4 and 5 rates; this
    // order shows value, rate, value, rate. A saved order applied below replaces it.
    if (cells_ == 2) {
        list_->ApplyColumnOrder({0, 1, 2, 4, 3, 5});
    }
    SettingsStore& settings = Settings();
    list_->ApplyColumnWidths(settings.LoadColumnWidths(columnList_, static_cast<size_t>(columns)));
    list_->ApplyColumnOrder(settings.LoadColumnOrder(columnList_, static_cast<size_t>(columns)));

    ReportListModel::Batch batch(*model_);
    int block = -1;
    for (const StatsRow& row : StatsRowsOf(page_)) {
        // break rather than continue: the block 1 rows are expected to follow all block 0 rows, so
        // the rest of the page is skipped at once.
        if (row.block == 1 && !ipv6_) {
            break;  // the IPv6 block of ICMP
        }
        // A heading is inserted each time the block changes, so block 0 gets ICMPv4 and block 1
        // ICMPv6; block starts at -1 so that the first row always gets one.
        if (page_ == StatsPage::Icmp && ipv6_ && row.block != block) {
            block = row.block;
            ReportListModel::Row* heading = model_->Append(block == 0 ? &kHeadingV4 : &kHeadingV6);
            model_->SetText(heading, 1,
                            block == 0 ? QStringLiteral("ICMPv4") : QStringLiteral("ICMPv6"));
            model_->SetBold(heading, true);
        }
        ReportListModel::Row* item = model_->Append(&row);
        model_->SetText(item, 0, QString::number(row.number));
        model_->SetText(item, 1, Tr(row.nameText));
    }
    // Connected after the rows exist, so every later selection change, including those made by
    // SelectCounters, rebuilds the chart lines.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StatsProtocolPage::UpdateChartLines);
}

void StatsProtocolPage::OnOptionsChanged() {
    const ThemeManager::GridColors grid = ThemeManager::Grid();
    model_->SetGridColors(grid.use, grid.first, grid.second);
    list_->viewport()->update();
}

void StatsProtocolPage::ShowCounters(const StatsCounters& counters) {
    // Only the address of the counters is kept, so they must outlive this page.
    const bool first = counters_ == nullptr;
    counters_ = &counters;
    {
        ReportListModel::Batch batch(*model_);
        for (int r = 0; r < model_->RowCount(); ++r) {
            ReportListModel::Row* item = model_->RowAt(r);
            const StatsRow* row = CounterOf(item);
            // Heading rows have no counter and keep their value cells blank.
            if (!row) {
                continue;
            }
            const size_t i = IndexOf(row);
            for (int c = 0; c < cells_; ++c) {
                model_->SetText(item, ValueColumn(c), Utf8(counters.ValueText(i, c)));
                model_->SetText(item, RateColumn(c), Utf8(counters.RateText(i, c)));
            }
        }
    }
    // The first call makes the chart lines, because a selection made before any counters arrived
    // could not be charted; later calls only redraw, since the lines point at histories that keep
    // filling.
    if (first) {
        UpdateChartLines();
    } else {
        // Falls back to time 0 when the counters have no reading yet.
        chart_->Update(counters.LastTime().value_or(0.0));
    }
}

void StatsProtocolPage::SelectCounters(const std::vector<size_t>& rows) {
    QItemSelection selection;
    int current = -1;
    for (int r = 0; r < model_->RowCount(); ++r) {
        const StatsRow* row = CounterOf(model_->RowAt(r));
        if (row && std::find(rows.begin(), rows.end(), IndexOf(row)) != rows.end()) {
            // Covers every column so the whole row shows as selected.
            selection.select(model_->index(r, 0), model_->index(r, model_->ColumnCount() - 1));
            current = current < 0 ? r : current;
        }
    }
    if (current >= 0) {
        // The first matching row becomes current without touching the selection; the next call
        // then replaces any earlier selection as a whole.
        list_->selectionModel()->setCurrentIndex(model_->index(current, 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::vector<size_t> StatsProtocolPage::ChartedRows() const {
    std::vector<size_t> rows;
    for (int r = 0; r < model_->RowCount(); ++r) {
        const StatsRow* row = CounterOf(model_->RowAt(r));
        // Only counter kinds with a rate are charted, so a selected counter without one adds no
        // line.
        if (row && StatsKindHasRate(row->kind) &&
            list_->selectionModel()->isRowSelected(r, QModelIndex())) {
            rows.push_back(IndexOf(row));
        }
    }
    return rows;
}

QString StatsProtocolPage::LineName(const StatsRow& row, int cell) const {
    QString name = Tr(row.nameText);
    if (page_ == StatsPage::Icmp && ipv6_) {
        name = (row.block == 0 ? QStringLiteral("ICMPv4 ") : QStringLiteral("ICMPv6 ")) + name;
    }
    // E.g. on the IP page with IPv6, cell 1 of a row gets " (IPv6)" after its name, which tells
    // its line from the IPv4 one.
    if (cells_ == 2) {
        name +=
            QStringLiteral(" (") + valueHeaders_[static_cast<size_t>(cell)] + QStringLiteral(")");
    }
    return name;
}

void StatsProtocolPage::UpdateChartLines() {
    if (!counters_) {
        return;
    }
    std::vector<StatsChart::Line> lines;
    for (size_t i : ChartedRows()) {
        const StatsRow& row = StatsRows()[i];
        // One line per cell, so three selected rows on a two-cell page give six lines.
        for (int c = 0; c < cells_; ++c) {
            lines.push_back({LineName(row, c), &counters_->History(i, c)});
        }
    }
    chart_->SetLines(std::move(lines), counters_->LastTime().value_or(0.0));
}

QString StatsProtocolPage::ReportTitle() const {
    return Tr(StatsPageTitleText(page_));
}

QStringList StatsProtocolPage::ReportHeaders() const {
    QStringList headers;
    const QHeaderView* header = list_->horizontalHeader();
    // Headers follow the visual order, so a report matches the columns as the user arranged them.
    for (int visual = 0; visual < header->count(); ++visual) {
        headers << model_->ColumnAt(header->logicalIndex(visual)).header;
    }
    return headers;
}

std::vector<QStringList> StatsProtocolPage::ReportRows() const {
    std::vector<QStringList> rows;
    const QHeaderView* header = list_->horizontalHeader();
    for (int r = 0; r < model_->RowCount(); ++r) {
        const ReportListModel::Row* item = model_->RowAt(r);
        QStringList cells;
        for (int visual = 0; visual < header->count(); ++visual) {
            const qsizetype column = header->logicalIndex(visual);
            // A row with fewer texts than columns, such as a heading row, gets empty cells for the
            // rest.
            cells << (column >= 0 && column < item->texts.size() ? item->texts[column] : QString());
        }
        rows.push_back(cells);
    }
    return rows;
}

void StatsProtocolPage::CopyFromList(int column) {
    CopyListRow(list_, column);
}
