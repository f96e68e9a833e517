/*
 * Hosts the four protocol pages in tabs and drives them all from one counter source. The
 * constructor reads once to decide IPv6 support, builds the pages, the context menu and the timer,
 * then selects each page's default chart rows and, when the tools bit allows, shows that first
 * reading. After that, Refresh is the single update path, reached from the timer, the menu and
 * RefreshContent: it reads a snapshot, feeds it to counters_ with a timestamp and hands the same
 * counters to every page. Statistics settings are loaded in the constructor and saved in the
 * destructor.
 */
#include "gui/stats/CStatsPage.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/GuiText.h"
#include "gui/logging/CReportSaver.h"
#include "gui/stats/StatsProtocolPage.h"

namespace {

// Seconds on the steady clock as a double; only differences between calls matter, since the steady
// clock's epoch is unspecified.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The rows each page starts with on its chart.
std::vector<size_t> DefaultChartRows(StatsPage page) {
    // Each entry picks a counter by page, block and number; e.g. the TCP page starts with its
    // block 0 rows numbered 10, 11 and 12 on its chart.
    const struct {
        StatsPage page;
        int block;
        int number;
    } kDefaults[] = {{StatsPage::Tcp, 0, 10}, {StatsPage::Tcp, 0, 11}, {StatsPage::Tcp, 0, 12},
                     {StatsPage::Udp, 0, 1},  {StatsPage::Udp, 0, 2},  {StatsPage::Ip, 0, 3},
                     {StatsPage::Ip, 0, 10},  {StatsPage::Icmp, 0, 1}};
    std::vector<size_t> rows;
    const auto all = StatsRows();
    // The result holds indices into StatsRows(), the same indices SelectCounters compares against;
    // a default that matches no row adds nothing.
    for (size_t i = 0; i < all.size(); ++i) {
        for (const auto& d : kDefaults) {
            if (d.page == page && all[i].page == page && all[i].block == d.block &&
                all[i].number == d.number) {
                rows.push_back(i);
            }
        }
    }
    return rows;
}

}  // namespace

CStatsPage::CStatsPage(QWidget* parent, std::unique_ptr<platform::IProtocolStatistics> source)
    : CPageBase(parent),
      source_(source ? std::move(source) : platform::CreateProtocolStatistics()),
      tabs_(new QTabWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // Loaded before StartTimer, which reads the auto-refresh switch and the interval from these
    // settings.
    Settings().LoadStatistics();

    // Whether the system keeps IPv6 counters is decided once, from the first reading.
    source_->Read(snapshot_);
    uint64_t probe = 0;
    // Whether this one counter is in the first snapshot decides, for the page's whole lifetime,
    // whether the pages show IPv6 columns.
    const bool ipv6 = snapshot_.Find("Ip6InReceives", probe);
    pages_ = {new CStatsTcpPage(ipv6), new CStatsUdpPage(ipv6), new CStatsIpPage(ipv6),
              new CStatsIcmpPage(ipv6)};
    for (StatsProtocolPage* page : pages_) {
        // Tabs are added in pages_ order, which the context menu's tab commands rely on when they
        // select an index.
        tabs_->addTab(page, QStringLiteral(" %1 ").arg(Tr(StatsPageTabText(page->Page()))));
    }
    BuildContextMenu();
    StartTimer();
    for (StatsProtocolPage* page : pages_) {
        // Selected before any counters are shown; the pages turn these selections into chart lines
        // on their first ShowCounters.
        page->SelectCounters(DefaultChartRows(page->Page()));
    }
    // The first refresh takes the reading already made (the tools bit still applies).
    if (Settings().DebugToolEnabled(2) != 0) {
        // Reuses the snapshot taken for the IPv6 check instead of reading the counters again.
        counters_.Update(snapshot_, Now());
        for (StatsProtocolPage* page : pages_) {
            page->ShowCounters(counters_);
        }
    }
}

CStatsPage::~CStatsPage() {
    // Stopped first so no timer event reaches the pages while they are torn down; the statistics
    // settings, including an auto-refresh changed from the menu, are then saved.
    timer_.stop();
    Settings().SaveStatistics();
}

StatsProtocolPage* CStatsPage::ProtocolPage(int index) const {
    // Null for an index outside the pages, such as the -1 a tab widget reports when it has no
    // current tab.
    return index >= 0 && index < static_cast<int>(pages_.size())
               ? pages_[static_cast<size_t>(index)]
               : nullptr;
}

StatsProtocolPage* CStatsPage::CurrentPage() const {
    return ProtocolPage(tabs_->currentIndex());
}

QAction* CStatsPage::CommandAction(int command) const {
    const auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second;
}

void CStatsPage::BuildContextMenu() {
    contextMenu_ = new QMenu(this);
    auto add = [this](int command, int textId) {
        auto* action = new QAction(Tr(textId), this);
        action->setData(command);
        contextMenu_->addAction(action);
        // Kept by command so CommandAction can find the action later; it returns null for a
        // command not added here.
        commands_[command] = action;
        return action;
    };
    QAction* autoRefresh = add(kAutoRefresh, IDS_CMD_AUTO_REFRESH);
    autoRefresh->setCheckable(true);
    connect(autoRefresh, &QAction::triggered, this, &CStatsPage::ToggleAutoRefresh);
    connect(add(kRefresh, IDS_CMD_REFRESH), &QAction::triggered, this, &CStatsPage::Refresh);
    contextMenu_->addSeparator();
    const int tabCommands[][2] = {{kTcp, IDS_CMD_STAT_TCP},
                                  {kUdp, IDS_CMD_STAT_UDP},
                                  {kIp, IDS_CMD_STAT_IP},
                                  {kIcmp, IDS_CMD_STAT_ICMP}};
    // Index i is a position in pages_, so the order of tabCommands must match the order in which
    // the tabs were added.
    for (int i = 0; i < 4; ++i) {
        connect(add(tabCommands[i][0], tabCommands[i][1]), &QAction::triggered, this,
                [this, i] { tabs_->setCurrentIndex(i); });
    }
    contextMenu_->addSeparator();
    connect(add(kCopy, IDS_CMD_COPY), &QAction::triggered, this, [this] { CopyFromList(-1); });
    // The check mark is read from the setting each time the menu opens, so it stays correct even
    // after the options changed the setting elsewhere.
    connect(contextMenu_, &QMenu::aboutToShow, this, [this] {
        CommandAction(kAutoRefresh)->setChecked(Settings().statistics.autoRefresh.Get() != 0);
    });
}

void CStatsPage::StartTimer() {
    const StatisticsSettings& s = Settings().statistics;
    if (s.autoRefresh.Get() != 0) {
        // QBasicTimer takes milliseconds, and a zero or negative interval is raised to 1. Starting
        // a timer that is already running restarts it with the new interval.
        timer_.start(std::max(1, s.interval.Get()), this);
    } else {
        timer_.stop();
    }
}

void CStatsPage::Refresh() {
    // With the tools bit off nothing is read, so the lists and charts keep their last values.
    if (Settings().DebugToolEnabled(2) == 0) {
        return;
    }
    source_->Read(snapshot_);
    counters_.Update(snapshot_, Now());
    for (StatsProtocolPage* page : pages_) {
        page->ShowCounters(counters_);
    }
}

void CStatsPage::OnOptionsChanged() {
    StartTimer();
    for (StatsProtocolPage* page : pages_) {
        page->OnOptionsChanged();
    }
}

void CStatsPage::ToggleAutoRefresh() {
    IntSetting& autoRefresh = Settings().statistics.autoRefresh;
    // Any nonzero value counts as on, so the flip always leaves 0 or 1.
    autoRefresh.Set(autoRefresh.Get() != 0 ? 0 : 1);
    StartTimer();
}

void CStatsPage::timerEvent(QTimerEvent* event) {
    // Other timers, such as any the base class runs, are passed on to CPageBase.
    if (event->timerId() == timer_.timerId()) {
        Refresh();
    } else {
        CPageBase::timerEvent(event);
    }
}

void CStatsPage::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu_->popup(event->globalPos());
}

void CStatsPage::CopyFromList(int column) {
    if (StatsProtocolPage* page = CurrentPage()) {
        page->CopyFromList(column);
    }
}

bool CStatsPage::SaveReport(const QString& path) {
    const StatsProtocolPage* page = CurrentPage();
    // False when there is no current page; otherwise the saver's result.
    return page && ReportSaver::SaveViewReport(this, *page->List(), page->ReportTitle(), path);
}

CStatsPage::Report CStatsPage::CurrentReport() const {
    const StatsProtocolPage* page = CurrentPage();
    if (!page) {
        // An empty report when no tab is selected.
        return {};
    }
    return {page->ReportTitle(), page->ReportHeaders(), page->ReportRows()};
}
