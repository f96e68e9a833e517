// The traffic columns of the connections list on tables the test hands the page: what the
// cells of a real loopback transfer say, the rate bars, the filter on traffic texts, the
// process tab's summed rates, and that a refresh announces only the rows whose traffic
// changed.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../support/FakeTables.h"
#include "../support/GuiTestHome.h"
#include "../support/LoopbackSockets.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/engine/TrafficText.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/connections/CProcessPropertyPage.h"
#include "gui/connections/PropertyPaneTabs.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ReportListModel.h"
#include "gui/controls/ShareBarDelegate.h"

using namespace testing_loopback;

namespace {

constexpr int64_t kSecond = 1'000'000'000;

void LingerOff(int fd) {
    linger off{1, 0};  // close with a reset: the connection leaves the tables at once
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
}

// A made-up established connection from local port `port` with these byte counts.
platform::SocketRow MadeUpRow(uint16_t port, uint64_t sent, uint64_t received) {
    platform::SocketRow row;
    row.localAddr = {10, 1, 0, 1};
    row.remoteAddr = {10, 2, 0, 1};
    row.localPort = HostPortToNet(port);
    row.remotePort = HostPortToNet(443);
    row.state = platform::kStateEstablished;
    row.inode = 100000u + port;
    row.traffic.bytesSent = sent;
    row.traffic.bytesReceived = received;
    row.traffic.fields = platform::kTrafficSent | platform::kTrafficReceived;
    return row;
}

// The computed-column rows announced by the model's dataChanged signals in `spy`.
std::vector<std::pair<int, int>> TrafficSpans(const QSignalSpy& spy) {
    std::vector<std::pair<int, int>> spans;
    for (const QList<QVariant>& args : spy) {
        const auto from = args[0].value<QModelIndex>();
        const auto to = args[1].value<QModelIndex>();
        if (to.column() >= CConnectPage::kFirstTrafficColumn) {
            spans.emplace_back(from.row(), to.row());
        }
    }
    return spans;
}

}  // namespace

class TrafficColumnsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<FakeTables> tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }
    ReportListModel* Model() { return Page()->Model(); }

    void MakePage() {
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 20000);
    }

    // The next tables: these TCP rows, read at `seconds` of the steady clock.
    void NextTables(const std::vector<platform::SocketRow>& rows, int64_t seconds) {
        tables_->next[TableKind::Tcp4] = rows;
        tables_->next.takenAtNs = seconds * kSecond;
    }

    QString Cell(const ReportListModel::Row* row, int column) {
        return Model()->index(Model()->RowIndex(row), column).data().toString();
    }
    QVariant Share(const ReportListModel::Row* row, int column) {
        return Model()->index(Model()->RowIndex(row), column).data(ReportListModel::kShareRole);
    }

    // The system's rows of both ends of `p` once their counters show `clientSent` and
    // `clientReceived` bytes (client first).
    static std::vector<platform::SocketRow> RowsOf(const Pair& p, uint64_t clientSent,
                                                   uint64_t clientReceived) {
        auto system = platform::CreateConnectionTables();
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());
        std::vector<platform::SocketRow> rows;
        TableSnapshot snap;
        WaitFor(*system, snap, [&](const TableSnapshot& s) {
            const auto c = FindRow(s, TableKind::Tcp4, client, &server);
            const auto v = FindRow(s, TableKind::Tcp4, server, &client);
            if (!c || !v || c->traffic.bytesSent != clientSent ||
                c->traffic.bytesReceived != clientReceived ||
                v->traffic.bytesSent != clientReceived || v->traffic.bytesReceived != clientSent) {
                return false;
            }
            rows = {*c, *v};
            return true;
        });
        return rows;
    }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        auto& v = Settings().vistrel;
        v.autoRefresh.Assign(0);
        v.showProperty.Assign(1);
        v.convertPort.Assign(0);
        v.resolve.Assign(0);
        tables_ = std::make_unique<FakeTables>();
        manager_ = std::make_unique<ConnectionManager>(*tables_);
    }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
        tables_.reset();
    }

    // After a real loopback transfer each end's Sent and Received cells show what it sent
    // and read; the next refresh gives the rates, whose bars are measured against the
    // busiest row, and the process tab the sums over the process's connections, refresh
    // after refresh. The filter finds rows by their traffic texts.
    void loopbackTransferShowsInTheCells() {
        Pair p = Connect(AF_INET);
        QVERIFY(p.server.Valid());
        LingerOff(p.client.Get());
        LingerOff(p.server.Get());
        constexpr size_t kSent = 70001;  // client to server
        constexpr size_t kBack = 3000;   // server to client
        QVERIFY(Transfer(p.client.Get(), p.server.Get(), kSent));
        QVERIFY(Transfer(p.server.Get(), p.client.Get(), kBack));
        std::vector<platform::SocketRow> rows = RowsOf(p, kSent, kBack);
        QVERIFY2(rows.size() == 2, "the system's tables never showed the transfer's counters");
        QCOMPARE(rows[0].pid, static_cast<uint32_t>(::getpid()));
        NextTables(rows, 9);
        MakePage();
        NextTables(rows, 10);
        Page()->Refresh();  // the first refresh after the first fill: the rates' start
        const uint16_t clientPort = LocalOf(p.client.Get()).port;
        const uint16_t serverPort = LocalOf(p.server.Get()).port;
        // Rows are looked up anew after each step: showing the window may rebuild them.
        auto client = [&] { return TcpRowOf(*Model(), clientPort, serverPort); };
        auto server = [&] { return TcpRowOf(*Model(), serverPort, clientPort); };
        QVERIFY(client() && server());
        const QString sentText = QString::fromStdString(ByteCountText(kSent));
        const QString backText = QString::fromStdString(ByteCountText(kBack));
        QCOMPARE(Cell(client(), CConnectPage::kSent), sentText);
        QCOMPARE(Cell(client(), CConnectPage::kReceived), backText);
        QCOMPARE(Cell(server(), CConnectPage::kSent), backText);
        QCOMPARE(Cell(server(), CConnectPage::kReceived), sentText);
        // No rates yet (the first refresh only starts them), and no bars.
        const QString unknown = QString::fromStdString(UnknownTrafficText());
        QCOMPARE(Cell(client(), CConnectPage::kSendRate), unknown);
        QVERIFY(!Share(client(), CConnectPage::kSendRate).isValid());

        // 20 KiB more in two seconds: 10 KiB/s from the client to the server.
        constexpr size_t kMore = 20480;
        QVERIFY(Transfer(p.client.Get(), p.server.Get(), kMore));
        rows = RowsOf(p, kSent + kMore, kBack);
        QCOMPARE(rows.size(), size_t{2});
        NextTables(rows, 12);
        vistrel_->resize(900, 700);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        QVERIFY(client() != nullptr);
        Page()->List()->SetSelectionMark(Model()->RowIndex(client()));
        CProcessPropertyPage* process = Page()->PropertyPages()->ProcessPage();
        QVERIFY(process != nullptr);
        auto* tabs = Page()->findChild<QTabWidget*>();
        QVERIFY(tabs != nullptr);
        tabs->setCurrentWidget(process);
        QTRY_VERIFY(process->isVisible());
        QTRY_COMPARE(process->ShownPid(), static_cast<uint32_t>(::getpid()));
        Page()->Refresh();
        const QString rate = QString::fromStdString(RateText(kMore / 2.0));
        const QString idle = QString::fromStdString(RateText(0));
        QCOMPARE(Cell(client(), CConnectPage::kSendRate), rate);
        QCOMPARE(Cell(client(), CConnectPage::kReceiveRate), idle);
        QCOMPARE(Cell(server(), CConnectPage::kSendRate), idle);
        QCOMPARE(Cell(server(), CConnectPage::kReceiveRate), rate);
        QCOMPARE(Share(client(), CConnectPage::kSendRate).toDouble(), 1.0);
        QCOMPARE(Share(server(), CConnectPage::kReceiveRate).toDouble(), 1.0);
        QCOMPARE(Share(server(), CConnectPage::kSendRate).toDouble(), 0.0);
        QVERIFY(!Share(client(), CConnectPage::kSent).isValid());
        // Both ends belong to this process: it sends and receives 10 KiB/s.
        QCOMPARE(process->FieldEdit(CProcessPropertyPage::kSendRate)->text(), rate);
        QCOMPARE(process->FieldEdit(CProcessPropertyPage::kReceiveRate)->text(), rate);

        // The filter finds rows by the traffic texts as they are shown now; the sent
        // count of before the last refresh is no longer shown anywhere.
        const QString totalText = QString::fromStdString(ByteCountText(kSent + kMore));
        for (const QString& text : {totalText, backText, rate}) {
            Page()->FilterEdit()->setText(text);
            QCOMPARE(Model()->RowCount(), 2);
        }
        Page()->FilterEdit()->setText(sentText);
        QCOMPARE(Model()->RowCount(), 0);
        Page()->FilterEdit()->clear();
        QCOMPARE(Model()->RowCount(), 2);
        // The filter took the selection with the rows it hid; the pane follows it.
        Page()->List()->SetSelectionMark(Model()->RowIndex(client()));
        QTRY_VERIFY(process->isVisible());

        // Nothing moves for a second: the rates fall to 0, on the process tab too.
        NextTables(rows, 13);
        Page()->Refresh();
        QCOMPARE(Cell(client(), CConnectPage::kSendRate), idle);
        QCOMPARE(process->FieldEdit(CProcessPropertyPage::kSendRate)->text(), idle);
        QCOMPARE(process->FieldEdit(CProcessPropertyPage::kReceiveRate)->text(), idle);
    }

    // A refresh announces the traffic cells of the rows whose traffic changed, only
    // those: one signal over the span from the first of them to the last, none when
    // nothing moved.
    void refreshAnnouncesOnlyChangedRows() {
        constexpr uint16_t kRows = 2000;
        std::vector<platform::SocketRow> rows;
        for (uint16_t i = 0; i < kRows; ++i) {
            rows.push_back(MadeUpRow(static_cast<uint16_t>(20000 + i), 1000, 1000));
        }
        NextTables(rows, 10);
        MakePage();
        QCOMPARE(Model()->RowCount(), int{kRows});
        for (const int64_t second : {11, 12}) {
            NextTables(rows, second);
            Page()->Refresh();  // the second one gives every row its rates (0 B/s)
        }

        QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
        QSignalSpy refreshed(Page(), &CConnectPage::Refreshed);
        NextTables(rows, 13);
        Page()->Refresh();
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(TrafficSpans(changed).empty());

        // Two rows far apart move bytes: the span runs from one to the other.
        for (const uint16_t i : {uint16_t{700}, uint16_t{900}}) {
            rows[i].traffic.bytesSent += 4096;
        }
        NextTables(rows, 14);
        Page()->Refresh();
        QCOMPARE(refreshed.count(), 2);
        auto rowOf = [this](uint16_t port) {
            for (int r = 0; r < Model()->RowCount(); ++r) {
                const auto* e = static_cast<const ConnectionEntry*>(Model()->RowAt(r)->data);
                if (e->localPort == HostPortToNet(port)) {
                    return r;
                }
            }
            return -1;
        };
        const int first = std::min(rowOf(20700), rowOf(20900));
        const int last = std::max(rowOf(20700), rowOf(20900));
        const auto spans = TrafficSpans(changed);
        QCOMPARE(spans.size(), size_t{1});
        QCOMPARE(spans[0], std::make_pair(first, last));
        const QString busy = QString::fromStdString(RateText(4096));
        QCOMPARE(Model()->index(first, CConnectPage::kSendRate).data().toString(), busy);
        QCOMPARE(Model()
                     ->index(first, CConnectPage::kSendRate)
                     .data(ReportListModel::kShareRole)
                     .toDouble(),
                 1.0);

        // The filter leaves out the busiest row: the next busiest fills its cell at once,
        // without waiting for a refresh; back again, the scale is the busiest's again.
        const int second = first == rowOf(20700) ? 20900 : 20700;
        rows[static_cast<size_t>(second - 20000)].traffic.bytesSent += 1024;
        NextTables(rows, 15);
        Page()->Refresh();
        const auto sendShare = [this, &rowOf](uint16_t port) {
            return Model()
                ->index(rowOf(port), CConnectPage::kSendRate)
                .data(ReportListModel::kShareRole)
                .toDouble();
        };
        const int busiest = second == 20900 ? 20700 : 20900;
        QCOMPARE(sendShare(static_cast<uint16_t>(busiest)), 0.0);  // nothing sent this second
        QCOMPARE(sendShare(static_cast<uint16_t>(second)), 1.0);
        rows[static_cast<size_t>(busiest - 20000)].traffic.bytesSent += 4096;
        rows[static_cast<size_t>(second - 20000)].traffic.bytesSent += 1024;
        NextTables(rows, 16);
        Page()->Refresh();
        QCOMPARE(sendShare(static_cast<uint16_t>(second)), 0.25);
        QSignalSpy filtered(Model(), &QAbstractItemModel::dataChanged);
        Page()->SetFilterText(QString::number(second));
        QCOMPARE(Model()->RowCount(), 1);
        QCOMPARE(sendShare(static_cast<uint16_t>(second)), 1.0);
        QVERIFY(!TrafficSpans(filtered).empty());  // the views are told to draw it anew
        Page()->SetFilterText(QString());
        QCOMPARE(Model()->RowCount(), int{kRows});
        QCOMPARE(sendShare(static_cast<uint16_t>(second)), 0.25);
        QCOMPARE(sendShare(static_cast<uint16_t>(busiest)), 1.0);
    }

    // The bar of a share: its length in the cell, none for nothing or for no number.
    void shareBarLength() {
        const QRect cell(100, 40, 64, 20);  // 60 pixels of room between the margins
        const struct {
            double share;
            int width;  // 0: no bar
        } cases[] = {{0.0, 0},
                     {-0.5, 0},
                     {std::numeric_limits<double>::quiet_NaN(), 0},
                     {1e-9, 1},
                     {0.5, 30},
                     {1.0, 60},
                     {7.0, 60},
                     {std::numeric_limits<double>::infinity(), 60}};
        for (const auto& c : cases) {
            const QRect bar = ShareBarDelegate::BarRect(cell, c.share);
            QCOMPARE(bar.isEmpty() ? 0 : bar.width(), c.width);
            if (!bar.isEmpty()) {
                QVERIFY(cell.contains(bar));
                QCOMPARE(bar.left(), cell.left() + 2);
            }
        }
        QVERIFY(ShareBarDelegate::BarRect(QRect(0, 0, 4, 20), 1.0).isEmpty());
        QVERIFY(ShareBarDelegate::BarRect(QRect(0, 0, 60, 3), 1.0).isEmpty());
        QVERIFY(!ShareBarDelegate::BarRect(QRect(0, 0, 60, 4), 1.0).isEmpty());
    }
};

QTEST_MAIN(TrafficColumnsTest)
#include "TrafficColumnsTest.moc"
