/*
 * Exercises the statistics page against counters the test sets instead of the system's.
 * FakeCounters copies its map into each snapshot the page reads, so a test changes values through
 * `fake_` and then calls Refresh or waits for the timer. Before each test, init installs a fresh
 * in-memory settings backend with auto refresh off; each test then builds its page with MakePage,
 * and cleanup destroys it. The checks cover tabs and columns with and without IPv6 counters,
 * number and rate texts, dataChanged announcements, the auto-refresh setting, copy and report
 * output, column layout kept across pages, the chart and theme colours.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <string>

#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ReportListModel.h"
#include "gui/controls/ThemeManager.h"
#include "gui/stats/CStatsPage.h"
#include "gui/stats/StatsChart.h"
#include "gui/stats/StatsProtocolPage.h"

namespace {

// Counters the test sets; every page reading sees the values of the moment.
struct FakeCounters : platform::IProtocolStatistics {
    // Maps counter names to values. A name left out is a counter the system does not offer, and
    // the page shows it as not available.
    std::map<std::string, uint64_t> values;
    void Read(platform::CounterSnapshot& out) override {
        // Clearing first keeps counters removed from `values` out of later snapshots.
        out.values.clear();
        for (const auto& [name, value] : values) {
            out.values[name] = value;
        }
        // The flag follows whether Icmp6InMsgs is present, so stripping the IPv6 counters also
        // clears it.
        out.icmp6TypesSparse = values.count("Icmp6InMsgs") != 0;
    }
};

// Reads the display text through the page's model, which is the same text a view would show.
QString Cell(StatsProtocolPage* page, int row, int column) {
    return page->Model()->index(row, column).data(Qt::DisplayRole).toString();
}

QString Header(StatsProtocolPage* page, int column) {
    return page->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

}  // namespace

class StatsPageTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // The page owns the counters, so this pointer is valid only while page_ holds the page built
    // with them.
    FakeCounters* fake_ = nullptr;  // owned by the page
    std::unique_ptr<CStatsPage> page_;

    // Replaces any earlier page. fake_ is taken before ownership of the counters moves into the
    // page.
    void MakePage(std::map<std::string, uint64_t> values) {
        auto fake = std::make_unique<FakeCounters>();
        fake->values = std::move(values);
        fake_ = fake.get();
        page_ = std::make_unique<CStatsPage>(nullptr, std::move(fake));
    }

    // TcpMaxConn has all 64 bits set and TcpOutSegs is 2^32, so neither fits in 32 bits. Every
    // name containing '6' is an IPv6 counter, which the next test strips out.
    static std::map<std::string, uint64_t> WithIpv6() {
        return {{"TcpRtoAlgorithm", 1},  {"TcpMaxConn", ~uint64_t{0}},
                {"TcpInSegs", 1000},     {"TcpOutSegs", 4294967296ULL},
                {"TcpCurrEstab", 3},     {"UdpInDatagrams", 10},
                {"Udp6InDatagrams", 20}, {"IpForwarding", 2},
                {"Ip6Forwarding", 1},    {"Ip6InReceives", 7},
                {"IcmpInMsgs", 1},       {"Icmp6InMsgs", 2},
                {"Icmp6OutType135", 4}};
    }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() {
        // A fresh backend for each test, so that settings changed in one test, such as auto
        // refresh, do not carry over into the next.
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().statistics.autoRefresh.Assign(0);
    }

    void cleanup() { page_.reset(); }

    void PagesHaveTheirColumnsRowsAndHeadings() {
        MakePage(WithIpv6());
        // The later lookups use index 1 for UDP and index 2 for IP.
        QCOMPARE(page_->Tabs()->count(), 4);
        QCOMPARE(page_->Tabs()->tabText(0), QStringLiteral(" TCP "));
        QCOMPARE(page_->Tabs()->tabText(3), QStringLiteral(" ICMP "));
        // The kernel keeps one TCP counter set: one value column, with its rate.
        StatsProtocolPage* tcp = page_->ProtocolPage(0);
        // The four columns are number, name, value and rate.
        QCOMPARE(tcp->Model()->ColumnCount(), 4);
        QCOMPARE(Header(tcp, 2), QString::fromStdString(Text(IDS_STAT_COL_VALUE)));
        QCOMPARE(Header(tcp, 3), QString::fromStdString(Text(IDS_STAT_COL_VALUE)) + "/s");
        QCOMPARE(tcp->Model()->RowCount(), 15);
        // Row 9 shows the number 10, which shows that rows are numbered from 1.
        QCOMPARE(Cell(tcp, 9, 0), QStringLiteral("10"));
        QCOMPARE(Cell(tcp, 9, 1), QStringLiteral("Segments received"));

        StatsProtocolPage* udp = page_->ProtocolPage(1);
        QCOMPARE(udp->Model()->ColumnCount(), 6);
        QCOMPARE(Header(udp, 2), QStringLiteral("UDPv4"));
        QCOMPARE(Header(udp, 3), QStringLiteral("UDPv6"));
        // Each rate stands beside its value.
        QCOMPARE(udp->List()->ColumnOrder(), (std::vector<int32_t>{0, 1, 2, 4, 3, 5}));

        StatsProtocolPage* icmp = page_->ProtocolPage(3);
        // Two heading rows, 13 ICMPv4 rows and 17 ICMPv6 rows. The ICMPv6 heading sits at row 14,
        // after heading 0 and the 13 v4 rows.
        QCOMPARE(icmp->Model()->RowCount(), 2 + 13 + 17);
        for (int row : {0, 14}) {
            QCOMPARE(Cell(icmp, row, 0), QString());
            QCOMPARE(Cell(icmp, row, 1),
                     row == 0 ? QStringLiteral("ICMPv4") : QStringLiteral("ICMPv6"));
            QVERIFY(icmp->Model()->index(row, 0).data(Qt::FontRole).value<QFont>().bold());
        }
        QCOMPARE(Cell(icmp, 15, 1), QStringLiteral("Messages"));
        QCOMPARE(Cell(icmp, 18, 1), QString::fromStdString(Text(IDS_ICMP6_PKT_TOO_BIG)));
        QCOMPARE(Header(icmp, 2), QString::fromStdString(Text(IDS_ICMP_COL_IN)));
    }

    void WithoutIpv6OnlyOneValueColumnAndNoIcmpv6Block() {
        auto values = WithIpv6();
        // Erasing every name that contains '6' removes the Udp6, Ip6 and Icmp6 counters alike.
        std::erase_if(values, [](const auto& v) { return v.first.find('6') != std::string::npos; });
        MakePage(values);
        StatsProtocolPage* udp = page_->ProtocolPage(1);
        QCOMPARE(udp->Model()->ColumnCount(), 4);
        QCOMPARE(Header(udp, 2), QString::fromStdString(Text(IDS_STAT_COL_VALUE)));
        StatsProtocolPage* icmp = page_->ProtocolPage(3);
        // Without IPv6 the ICMP page has only the 13 v4 rows and no heading rows, so "Messages"
        // moves up to row 0.
        QCOMPARE(icmp->Model()->RowCount(), 13);
        QCOMPARE(Cell(icmp, 0, 1), QStringLiteral("Messages"));
        QCOMPARE(Cell(icmp, 0, 2), QStringLiteral("1"));
    }

    void ValuesRatesAndOnlyChangedCellsRewritten() {
        MakePage(WithIpv6());
        StatsProtocolPage* tcp = page_->ProtocolPage(0);
        // The tester checks the model's consistency on every change for the rest of the test.
        QAbstractItemModelTester tester(tcp->Model());
        QCOMPARE(Cell(tcp, 0, 2), QStringLiteral("Other"));
        QCOMPARE(Cell(tcp, 3, 2), QStringLiteral("Dynamic"));
        // Digits are grouped by three with spaces.
        QCOMPARE(Cell(tcp, 9, 2), QStringLiteral("1 000"));
        QCOMPARE(Cell(tcp, 10, 2), QStringLiteral("4 294 967 296"));
        // Not offered by the system: not available, not 0.
        QCOMPARE(Cell(tcp, 11, 2), QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
        QCOMPARE(Cell(tcp, 9, 3), QString());  // no rate before a second reading
        StatsProtocolPage* ip = page_->ProtocolPage(2);
        QCOMPARE(Cell(ip, 0, 2), QString::fromStdString(Text(IDS_STAT_FORWARDING_OFF)));
        QCOMPARE(Cell(ip, 0, 3), QString::fromStdString(Text(IDS_STAT_FORWARDING_ON)));

        // The second reading, with unchanged values, gives a rate of exactly "0".
        page_->Refresh();  // a first rate: nothing moved
        QCOMPARE(Cell(tcp, 9, 3), QStringLiteral("0"));
        QSignalSpy changed(tcp->Model(), &QAbstractItemModel::dataChanged);
        // The counter goes from 1000 to 1000000, so the rate becomes positive.
        fake_->values["TcpInSegs"] = 1000000;
        page_->Refresh();
        QCOMPARE(Cell(tcp, 9, 2), QStringLiteral("1 000 000"));
        QVERIFY(!Cell(tcp, 9, 3).isEmpty() && Cell(tcp, 9, 3) != QStringLiteral("0"));
        // Only the row that changed is announced.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 9);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 9);

        // The counter starts over: no rate rather than a huge one.
        fake_->values["TcpInSegs"] = 5;
        fake_->values["TcpCurrEstab"] = 1;
        page_->Refresh();
        QCOMPARE(Cell(tcp, 9, 2), QStringLiteral("5"));
        QCOMPARE(Cell(tcp, 9, 3), QString());
        // A count of things present may fall.
        QVERIFY(Cell(tcp, 8, 3).startsWith('-'));
    }

    void AutoRefreshTimerFollowsTheSetting() {
        // Set before MakePage so the page starts its 50 ms timer when it is built.
        Settings().statistics.autoRefresh.Assign(1);
        Settings().statistics.interval.Assign(50);
        MakePage(WithIpv6());
        QVERIFY(page_->RefreshTimerActive());
        StatsProtocolPage* tcp = page_->ProtocolPage(0);
        fake_->values["TcpInSegs"] = 2000;
        // Waits up to 10 seconds for a timer tick to read the new value.
        QTRY_COMPARE_WITH_TIMEOUT(Cell(tcp, 9, 2), QStringLiteral("2 000"), 10000);

        // Toggling the action writes 0 to the setting, marks it changed and stops the timer.
        page_->CommandAction(CStatsPage::kAutoRefresh)->trigger();
        QCOMPARE(Settings().statistics.autoRefresh.Get(), 0);
        QVERIFY(Settings().statistics.autoRefresh.Changed());
        QVERIFY(!page_->RefreshTimerActive());
        fake_->values["TcpInSegs"] = 3000;
        // A timer with the page's interval fires four times: a refresh timer still running
        // would have fired in that time as well.
        QTimer ticker;
        // A precise timer keeps the four 50 ms ticks close to the page's interval, so 200 ms pass
        // without a read.
        ticker.setTimerType(Qt::PreciseTimer);
        QSignalSpy ticks(&ticker, &QTimer::timeout);
        ticker.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 4, 10000);
        QCOMPARE(Cell(tcp, 9, 2), QStringLiteral("2 000"));
        // Refresh (F5) still reads.
        page_->CommandAction(CStatsPage::kRefresh)->trigger();
        QCOMPARE(Cell(tcp, 9, 2), QStringLiteral("3 000"));
    }

    void CopyAndReportOfTheSelectedTab() {
        MakePage(WithIpv6());
        page_->CommandAction(CStatsPage::kUdp)->trigger();
        QCOMPARE(page_->Tabs()->currentIndex(), 1);
        StatsProtocolPage* udp = page_->ProtocolPage(1);
        // Selects the first UDP row, which is the row Copy takes.
        udp->List()->SetSelectionMark(0);
        // Cleared first so that an older clipboard text cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        page_->CommandAction(CStatsPage::kCopy)->trigger();
        // Creation order: number, name, the two values, then their rates.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("1, Datagrams received, 10, 20, , "));

        // The report follows the columns as shown.
        udp->List()->horizontalHeader()->moveSection(1, 0);
        const CStatsPage::Report report = page_->CurrentReport();
        QCOMPARE(report.title, QStringLiteral("UDP Statistics"));
        QCOMPARE(report.headers, (QStringList{QString::fromStdString(Text(IDS_STAT_COL_NAME)),
                                              QString::fromStdString(Text(IDS_STAT_COL_NUMBER)),
                                              "UDPv4", "UDPv4/s", "UDPv6", "UDPv6/s"}));
        // The UDP page has 5 rows.
        QCOMPARE(static_cast<int>(report.rows.size()), 5);
        QCOMPARE(report.rows[0], (QStringList{"Datagrams received", "1", "10", "", "20", ""}));
        page_->Tabs()->setCurrentIndex(3);
        QCOMPARE(page_->CurrentReport().title, QStringLiteral("ICMP Statistics"));
        // Row 0 on the ICMP page is the ICMPv4 heading.
        QCOMPARE(page_->CurrentReport().rows[0][1], QStringLiteral("ICMPv4"));
    }

    void ColumnLayoutComesBack() {
        MakePage(WithIpv6());
        CExtReportCtrl* list = page_->ProtocolPage(2)->List();
        list->setColumnWidth(1, 321);
        list->horizontalHeader()->moveSection(3, 5);
        const std::vector<int32_t> order = list->ColumnOrder();
        // Each list saves its width and order as it is destroyed. The new page reads them back
        // from the same in-memory backend, because init ran only once for this test.
        page_.reset();  // the lists keep their layout as they go
        MakePage(WithIpv6());
        list = page_->ProtocolPage(2)->List();
        QCOMPARE(list->columnWidth(1), 321);
        QCOMPARE(list->ColumnOrder(), order);
    }

    void ChartDrawsTheSelectedRowsOnlyWhileShown() {
        MakePage(WithIpv6());
        // Shown at a real size because the chart draws only while it is visible.
        page_->resize(900, 700);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        StatsProtocolPage* tcp = page_->ProtocolPage(0);
        StatsChart* chart = tcp->Chart();
        // Segments received, sent and retransmitted from the start.
        QCOMPARE(chart->LineCount(), 3);
        QCOMPARE(tcp->ChartedRows().size(), size_t{3});
        for (int i = 0; i < 3; ++i) {
            // Three refreshes with a growing counter give three points on the first line.
            fake_->values["TcpInSegs"] += 100;
            page_->Refresh();
        }
        QVERIFY(chart->LastUpdateDrew());
        QCOMPARE(chart->PointCount(0), 3);

        // Another tab: the TCP chart stands still and catches up when shown again.
        page_->Tabs()->setCurrentIndex(1);
        page_->Refresh();
        QVERIFY(!chart->LastUpdateDrew());
        QCOMPARE(chart->PointCount(0), 3);
        page_->Tabs()->setCurrentIndex(0);
        QTRY_COMPARE(chart->PointCount(0), 4);

        // Rows the user picks, a value per family on the UDP page; settings draw nothing.
        StatsProtocolPage* udp = page_->ProtocolPage(1);
        // Selecting UDP row 4 charts one line for each address family, which makes 2 lines.
        udp->List()->selectRow(4);
        QCOMPARE(udp->Chart()->LineCount(), 2);
        tcp->List()->selectRow(0);  // the RTO algorithm has no rate
        // The page's selected rows replace the defaults, and row 0 has no rate, so no line is
        // left.
        QCOMPARE(chart->LineCount(), 0);
    }

    void ChartFollowsTheTheme() {
        MakePage(WithIpv6());
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        StatsChart* chart = page_->ProtocolPage(0)->Chart();
        ThemeManager::Apply(2);
        // QTRY_ polls because the chart may take the new theme only after events are processed.
        QTRY_VERIFY(chart->chart()->backgroundBrush().color().lightness() < 100);
        ThemeManager::Apply(0);
        QTRY_VERIFY(chart->chart()->backgroundBrush().color().lightness() > 200);
    }
};

// QTEST_MAIN supplies main together with the application object the widgets need.
QTEST_MAIN(StatsPageTest)
#include "StatsPageTest.moc"
