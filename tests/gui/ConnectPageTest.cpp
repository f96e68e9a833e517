#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "../support/LoopbackSockets.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/base/CCriticalSection.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLogWriter.h"
#include "core/resolve/CQuorHostCache.h"
#include "core/resolve/CountryDatabase.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtReportCtrl.h"
#include "platform/Rights.h"

namespace {

QColor ToQColor(ColorRef c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// Settings in memory with the defaults except what the test chooses; the page's timers
// are not relied on: the test drives refreshes and highlight ticks itself.
void FreshSettings(int highlight) {
    Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
    auto& v = Settings().vistrel;
    v.autoRefresh.Assign(0);
    v.highlight.Assign(highlight);
    v.convertPort.Assign(0);
    v.showProperty.Assign(1);
    v.showUdp.Assign(1);
    v.splitterPos.Assign(0);
}

// A connection log in a folder of its own, written when the test asks.
struct TestLog {
    explicit TestLog(const QString& folder) : writer(Options(folder)) {}
    static ConnectionLogWriter::Options Options(const QString& folder) {
        ConnectionLogWriter::Options o;
        o.folder = folder.toStdString();
        o.eventTexts = {"Added", "Changed", "Closed"};
        return o;
    }
    // Lines written so far with this event text.
    int Count(const char* event) {
        writer.Flush();
        int n = 0;
        for (const auto& f : std::filesystem::recursive_directory_iterator(writer.Folder())) {
            if (f.is_regular_file()) {
                std::ifstream in(f.path());
                for (std::string line; std::getline(in, line);) {
                    n += line.find(std::string(";") + event + ";") != std::string::npos ? 1 : 0;
                }
            }
        }
        return n;
    }
    ConnectionLogWriter writer;
};

}  // namespace

class ConnectPageTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // The sockets the page lists: each case makes the ones it looks at.
    std::unique_ptr<FakeSockets> sockets_;
    // The system's tables (this process's loopback sockets) for a case that needs the
    // system to act on a socket.
    std::unique_ptr<platform::IConnectionTables> live_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;
    std::unique_ptr<QAbstractItemModelTester> tester_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }
    ReportListModel* Model() { return Page()->Model(); }

    // A page whose first fill (off the GUI thread, in steps) is complete.
    void MakePage() {
        MakePageFilling();
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 60000);
    }

    void MakePageFilling() {
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        tester_ = std::make_unique<QAbstractItemModelTester>(
            Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The row of the TCP entry with these local and remote ports (network order).
    ReportListModel::Row* RowOf(uint16_t localPort, uint16_t remotePort) {
        return TcpRowOf(*Model(), localPort, remotePort);
    }

    int RowIndexOf(uint16_t localPort, uint16_t remotePort) {
        ReportListModel::Row* row = RowOf(localPort, remotePort);
        return row ? Model()->RowIndex(row) : -1;
    }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() {
        FreshSettings(2000);
        sockets_ = std::make_unique<FakeSockets>();
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
    }

    void cleanup() {
        tester_.reset();
        vistrel_.reset();
        manager_.reset();
        live_.reset();
    }

    // A connection's rows appear highlighted as new, follow state changes, lose the
    // highlight after "Highlight" ms, turn to the closed colour with state "N/A" when
    // the connection goes, and disappear with their entries one "Highlight" later.
    void rowLifeCycle() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        MakePage();

        const QColor clrNew = ToQColor(Settings().general.clrNew.Get());
        const QColor clrOld = ToQColor(Settings().general.clrOld.Get());
        ReportListModel::Row* listen = RowOf(listenPort, 0);
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        ReportListModel::Row* server = RowOf(listenPort, clientPort);
        QVERIFY(listen && client && server);
        QCOMPARE(listen->background, clrNew);
        QCOMPARE(client->background, clrNew);
        const QString na = QString::fromStdString(Text(IDS_NOT_AVAILABLE));
        const QString port = QString::number(NetPortToHost(listenPort));
        QCOMPARE(listen->texts[CConnectPage::kProtocol], QString("TCP"));
        QCOMPARE(listen->texts[CConnectPage::kLocalAddress], QString("127.0.0.1"));
        QCOMPARE(listen->texts[CConnectPage::kLocalPort], port);
        QCOMPARE(listen->texts[CConnectPage::kRemoteHost], na);
        QCOMPARE(listen->texts[CConnectPage::kRemotePort], na);
        QCOMPARE(listen->texts[CConnectPage::kState], QString("LISTEN"));
        QCOMPARE(listen->texts[CConnectPage::kPid],
                 QString::number(QCoreApplication::applicationPid()));
        QVERIFY(!listen->texts[CConnectPage::kProcess].isEmpty());
        QCOMPARE(client->texts[CConnectPage::kRemoteHost], QString("127.0.0.1"));
        QCOMPARE(client->texts[CConnectPage::kRemotePort], port);
        QCOMPARE(client->texts[CConnectPage::kState], QString("ESTABLISHED"));
        QVERIFY(!client->icons.empty() && !client->icons[CConnectPage::kProcess].isNull());
        // The server end was created after the listener row: it follows it directly or
        // after rows created in between, never before it.
        QVERIFY(Model()->RowIndex(server) > Model()->RowIndex(listen));

        // The server closes: the client end goes to CLOSE_WAIT in the same row (the server
        // end waits in FIN_WAIT2, no longer owned).
        QVERIFY(sockets_->SetState(listenPort, clientPort, platform::kStateFinWait2,
                                   platform::kUnknownPid));
        QVERIFY(sockets_->SetState(clientPort, listenPort, platform::kStateCloseWait));
        Page()->Refresh();
        QCOMPARE(RowOf(clientPort, listenPort), client);
        QCOMPARE(client->texts[CConnectPage::kState], QString("CLOSE_WAIT"));
        QCOMPARE(client->background, clrNew);

        Page()->HighlightTick();
        QCOMPARE(client->background, clrNew);
        Page()->HighlightTick();
        QVERIFY(!client->background.isValid());
        QVERIFY(!listen->background.isValid());
        const auto* listenEntry = static_cast<const ConnectionEntry*>(listen->data);
        QCOMPARE(listenEntry->status, int32_t{ConnectionEntry::kNormal});

        // The listener and the client go away (the client with a reset, which takes the
        // server end along).
        QVERIFY(sockets_->Close(clientPort, listenPort));
        QVERIFY(sockets_->Close(listenPort, clientPort));
        QVERIFY(sockets_->Close(listenPort, 0));
        Page()->Refresh();
        QCOMPARE(RowOf(listenPort, 0), listen);
        QCOMPARE(listen->background, clrOld);
        QCOMPARE(listen->texts[CConnectPage::kState], QString("N/A"));
        QCOMPARE(client->background, clrOld);
        // Remote host and port keep what they showed.
        QCOMPARE(client->texts[CConnectPage::kRemoteHost], QString("127.0.0.1"));
        QCOMPARE(client->texts[CConnectPage::kRemotePort], port);

        Page()->HighlightTick();
        QVERIFY(RowOf(listenPort, 0) != nullptr);
        Page()->HighlightTick();
        QCOMPARE(RowOf(listenPort, 0), nullptr);
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        EndpointKey key;
        key.localAddr = IpAddress::V4(127, 0, 0, 1);
        key.localPort = listenPort;
        QCOMPARE(manager_->Find(ConnectionEntry::kTcp, key), nullptr);
    }

    // The page's start returns before the tables are read; the list then fills in steps
    // while the event loop runs, says so in the status bar, and ends with every entry once,
    // in the order of the tables, none taken for gone. The Refresh command reads the
    // tables off the GUI thread as well.
    void firstFillInSteps() {
        std::vector<uint16_t> listeners;
        for (int i = 0; i < 30; ++i) {
            listeners.push_back(sockets_->Listen());
        }
        // About ten steps.
        CConnectPage::SetFixedFillStep(listeners.size() / 10);
        MakePageFilling();
        CConnectPage::SetFixedFillStep(0);
        QVERIFY(Page()->SnapshotInFlight());
        QVERIFY(vistrel_->NoteText(2).startsWith("Reading connections"));
        int steps = 0;
        connect(Page(), &CConnectPage::Refreshed, this, [&steps] { ++steps; });
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 60000);
        QVERIFY2(steps >= 5, qPrintable(QString::number(steps)));
        QCOMPARE(vistrel_->NoteText(2), QString());
        std::vector<const ConnectionEntry*> entries;
        manager_->ForEachEntry([&entries](ConnectionEntry& e) { entries.push_back(&e); });
        QCOMPARE(static_cast<size_t>(Model()->RowCount()), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            QCOMPARE(Model()->RowAt(static_cast<int>(i))->data,
                     static_cast<const void*>(entries[i]));
            QVERIFY(entries[i]->status != ConnectionEntry::kClosed);
        }
        for (uint16_t port : listeners) {
            QVERIFY(RowOf(port, 0));
        }
        const uint16_t late = sockets_->Listen();
        Page()->RequestRefresh();
        QVERIFY(Page()->SnapshotInFlight());
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(late, 0) != nullptr, 20000);
    }

    // A row whose socket has no visible owner (the client end in TIME_WAIT after an
    // active close) shows the not-available text in the PID column, not a number.
    void unknownOwner() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        QVERIFY(sockets_->SetState(clientPort, listenPort, platform::kStateTimeWait,
                                   platform::kUnknownPid));
        QVERIFY(sockets_->Close(listenPort, clientPort));
        MakePage();
        ReportListModel::Row* waiting = RowOf(clientPort, listenPort);
        QVERIFY(waiting);
        const auto* entry = static_cast<const ConnectionEntry*>(waiting->data);
        QCOMPARE(entry->state, int32_t{platform::kStateTimeWait});
        QCOMPARE(entry->pid, platform::kUnknownPid);
        QCOMPARE(waiting->texts[CConnectPage::kPid],
                 QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
        // No executable to show, and nothing to terminate.
        QVERIFY(waiting->icons.empty() || waiting->icons[CConnectPage::kProcess].isNull());
        Page()->List()->SetSelectionMark(Model()->RowIndex(waiting));
        QVERIFY(!Page()->CanTerminateSelected());
    }

    // Terminate acts only on a live row whose owner is known: never on a closed row,
    // whose PID may belong to another process by now.
    void terminateOnlyLiveOwnedRows() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        MakePage();
        Page()->List()->SetSelectionMark(RowIndexOf(clientPort, listenPort));
        QVERIFY(Page()->CanTerminateSelected());
        Page()->ContextMenu()->popup(QPoint(0, 0));
        QVERIFY(Page()->CommandAction(CConnectPage::kTerminate)->isEnabled());
        Page()->ContextMenu()->close();
        QVERIFY(sockets_->Close(clientPort, listenPort));  // a reset: gone at once
        Page()->Refresh();
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(static_cast<const ConnectionEntry*>(client->data)->status,
                 int32_t{ConnectionEntry::kClosed});
        QCOMPARE(Page()->SelectedEntry(), static_cast<const ConnectionEntry*>(client->data));
        QVERIFY(!Page()->CanTerminateSelected());
        QVERIFY(!Page()->CanCloseSelected());
        Page()->ContextMenu()->popup(QPoint(0, 0));
        QVERIFY(!Page()->CommandAction(CConnectPage::kTerminate)->isEnabled());
        Page()->ContextMenu()->close();
    }

    // Nothing is selected that the user did not select: a selected row that leaves (the
    // filter hides it, or it is purged after closing) takes the selection with it, and
    // typing a filter selects nothing.
    void selectionLeavesWithItsRow() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        MakePage();
        CExtReportCtrl* list = Page()->List();
        auto nothingSelected = [&] {
            return list->SelectionMark() < 0 && !Page()->SelectedEntry() &&
                   list->selectionModel()->selectedRows().isEmpty();
        };
        Page()->FilterEdit()->setText("127");
        QVERIFY(nothingSelected());
        Page()->FilterEdit()->clear();
        QVERIFY(nothingSelected());

        list->SetSelectionMark(RowIndexOf(clientPort, listenPort));
        QVERIFY(!nothingSelected());
        Page()->FilterEdit()->setText("LISTEN");
        QVERIFY(nothingSelected());
        Page()->FilterEdit()->clear();
        QVERIFY(nothingSelected());

        list->SetSelectionMark(RowIndexOf(clientPort, listenPort));
        QVERIFY(sockets_->Close(clientPort, listenPort));
        Page()->Refresh();
        QVERIFY(!nothingSelected());  // the closed row stays until its highlight ends
        Page()->HighlightTick();
        Page()->HighlightTick();
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        QVERIFY(nothingSelected());
    }

    // A row the filter brings back tells the truth about its entry: the name that arrived
    // meanwhile, no fresh "new" highlight for a connection that is minutes old, the
    // closed colour of a closed connection; and the list keeps its sort order.
    void filteredRowsComeBackAsTheyAre() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        MakePage();
        const QColor clrNew = ToQColor(Settings().general.clrNew.Get());
        const QColor clrOld = ToQColor(Settings().general.clrOld.Get());
        Page()->FilterEdit()->setText("LISTEN");
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);

        // A name resolved while the rows are out of the list.
        const IpAddress loopback = IpAddress::V4(127, 0, 0, 1);
        {
            Quor::SingleLock lock(CQuorHostCache::Instance());
            CQuorHostCache::Instance().Insert(loopback, "filtered.example");
        }
        std::thread resolver([&] { Page()->Pipeline().OnHostResolved(loopback); });
        resolver.join();
        EndpointKey clientKey{loopback, clientPort, loopback, listenPort};
        ConnectionEntry* clientEntry = manager_->Find(ConnectionEntry::kTcp, clientKey);
        QVERIFY(clientEntry);
        QTRY_COMPARE(clientEntry->hostName, std::string("filtered.example"));

        // A connection made while filtered out; its highlight ends meanwhile.
        const uint16_t latePort = sockets_->ConnectTo(listenPort);
        Page()->Refresh();
        QCOMPARE(RowOf(latePort, listenPort), nullptr);
        Page()->HighlightTick();
        Page()->HighlightTick();

        // The server end closes while filtered out (with a reset: it leaves the tables).
        QVERIFY(sockets_->Close(listenPort, clientPort));
        Page()->Refresh();

        Page()->FilterEdit()->clear();
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(client->texts[CConnectPage::kRemoteHost], QString("filtered.example"));
        ReportListModel::Row* lateRow = RowOf(latePort, listenPort);
        QVERIFY(lateRow);
        QVERIFY(lateRow->background != clrNew);
        QCOMPARE(static_cast<const ConnectionEntry*>(lateRow->data)->status,
                 int32_t{ConnectionEntry::kNormal});
        ReportListModel::Row* server = RowOf(listenPort, clientPort);
        QVERIFY(server);
        QCOMPARE(static_cast<const ConnectionEntry*>(server->data)->status,
                 int32_t{ConnectionEntry::kClosed});
        QCOMPARE(server->background, clrOld);
        QCOMPARE(server->texts[CConnectPage::kState], QString("N/A"));
        QCOMPARE(server->texts[CConnectPage::kRemotePort],
                 QString::number(NetPortToHost(clientPort)));
        QVERIFY(server->texts[CConnectPage::kRemoteHost] !=
                QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
        // Unlike the closed row, the late row never was new in the list: one tick later
        // nothing of it is highlighted.
        Page()->HighlightTick();
        QVERIFY(lateRow->background != clrNew);
    }

    void filterKeepsSortOrder() {
        for (int i = 0; i < 4; ++i) {
            sockets_->Listen(FakeSockets::kV6);
            sockets_->Listen(FakeSockets::kV4);
        }
        MakePage();
        auto port = [&](int r) {
            return NetPortToHost(
                static_cast<const ConnectionEntry*>(Model()->RowAt(r)->data)->localPort);
        };
        auto sorted = [&] {
            for (int i = 1; i < Model()->RowCount(); ++i) {
                if (port(i - 1) > port(i)) {
                    return false;
                }
            }
            return true;
        };
        Page()->Sort(CConnectPage::kLocalPort, true);
        QVERIFY(sorted());
        QHeaderView* header = Page()->List()->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), int{CConnectPage::kLocalPort});
        Page()->FilterEdit()->setText("127.0.0.1");
        Page()->FilterEdit()->clear();
        QVERIFY(sorted());
    }

    // Confirming the options (here: switching UDP off and on) keeps the colours of new
    // and closed rows; UDP entries the filter keeps out of the list go with the others.
    void optionsKeepColoursAndDropFilteredUdp() {
        Settings().vistrel.highlight.Assign(3000);
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        sockets_->Udp();
        MakePage();
        const QColor clrNew = ToQColor(Settings().general.clrNew.Get());
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(client->background, clrNew);
        Page()->HighlightTick();

        Page()->FilterEdit()->setText("TCP");
        Settings().vistrel.showUdp.Set(0);
        Page()->OnOptionsChanged();
        QCOMPARE(manager_->UdpCount(), size_t{0});
        QCOMPARE(RowOf(clientPort, listenPort), client);
        QCOMPARE(client->background, clrNew);
        Page()->HighlightTick();
        QCOMPARE(client->background, clrNew);
        Page()->HighlightTick();
        QVERIFY(client->background != clrNew);
    }

    // Escape empties the filter box; while a filter is typed the status bar tells how
    // many rows it shows of how many.
    void filterBoxAndCount() {
        const uint16_t port = sockets_->Listen();
        MakePage();
        const int all = Model()->RowCount();
        QCOMPARE(vistrel_->NoteText(0), QString());
        Page()->FilterEdit()->setText(QString::number(NetPortToHost(port)));
        QCOMPARE(vistrel_->NoteText(0),
                 QString("Filter: %1 / %2").arg(Model()->RowCount()).arg(all));
        QTest::keyClick(Page()->FilterEdit(), Qt::Key_Escape);
        QCOMPARE(Page()->FilterEdit()->text(), QString());
        QCOMPARE(Model()->RowCount(), all);
        QCOMPARE(vistrel_->NoteText(0), QString());
    }

    // The filter's count of entries in view follows connections that come, go and are
    // purged, without a walk over the list: it always equals the entries marked in view.
    void filterCountFollowsChanges() {
        const FakeSockets::Pair a = sockets_->Connect();
        const uint16_t port = a.listenPort;
        MakePage();
        Page()->FilterEdit()->setText(QString::number(NetPortToHost(port)));
        auto inView = [this] {
            size_t n = 0;
            manager_->ForEachEntry([&n](const ConnectionEntry& e) {
                n += e.HasMark(ConnectionEntry::kMarkInView) ? 1 : 0;
            });
            return n;
        };
        auto expectCount = [&] {
            QCOMPARE(vistrel_->NoteText(0),
                     QString("Filter: %1 / %2").arg(Model()->RowCount()).arg(inView()));
        };
        expectCount();
        sockets_->Connect();  // new rows, kept out by the filter
        Page()->Refresh();
        expectCount();
        const uint16_t clientPort = a.clientPort;
        QVERIFY(RowOf(port, clientPort) != nullptr);
        QVERIFY(sockets_->Close(clientPort, port));
        QVERIFY(sockets_->Close(port, clientPort));
        Page()->Refresh();
        expectCount();
        // The closed entries are purged after their highlight.
        Page()->HighlightTick();
        Page()->HighlightTick();
        QCOMPARE(RowOf(port, clientPort), nullptr);
        Page()->Refresh();
        expectCount();
    }

    // While the window is minimized or hidden the page keeps no rows and shows no counts,
    // but entries are still added, closed, highlighted and purged; shown again, the list
    // is rebuilt in one step with the colours the entries have then, the selection kept.
    void hiddenWindowDoesNoViewWork() {
        const QColor clrNew = ToQColor(Settings().general.clrNew.Get());
        const QColor clrOld = ToQColor(Settings().general.clrOld.Get());
        const struct {
            const char* how;
            std::function<void(QWidget&)> away;
        } cases[] = {
            {"minimized", [](QWidget& w) { w.showMinimized(); }},
            {"hidden", [](QWidget& w) { w.hide(); }},
        };
        for (const auto& c : cases) {
            cleanup();
            init();
            const FakeSockets::Pair old = sockets_->Connect();
            const uint16_t oldPort = old.clientPort;
            const uint16_t oldListen = old.listenPort;
            const uint16_t keptPort = sockets_->Listen();
            MakePage();
            vistrel_->show();
            QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
            Page()->List()->SetSelectionMark(RowIndexOf(keptPort, 0));
            const ConnectionEntry* selected = Page()->SelectedEntry();
            QVERIFY(selected != nullptr);

            c.away(*vistrel_);
            QVERIFY2(Model()->RowCount() == 0, c.how);
            QSignalSpy panes(Page(), &CConnectPage::PaneTextChanged);
            QSignalSpy refreshed(Page(), &CConnectPage::Refreshed);
            const FakeSockets::Pair fresh = sockets_->Connect();
            const uint16_t freshPort = fresh.clientPort;
            QVERIFY(sockets_->Close(oldPort, oldListen));
            QVERIFY(sockets_->Close(oldListen, oldPort));
            Page()->Refresh();
            QCOMPARE(refreshed.count(), 1);
            QVERIFY2(Model()->RowCount() == 0 && panes.count() == 0, c.how);
            EndpointKey key;
            key.localAddr = IpAddress::V4(127, 0, 0, 1);
            key.localPort = freshPort;
            key.remoteAddr = key.localAddr;
            key.remotePort = fresh.listenPort;
            const ConnectionEntry* added = manager_->Find(ConnectionEntry::kTcp, key);
            QVERIFY(added && added->HasMark(ConnectionEntry::kMarkInView));
            QCOMPARE(added->highlight, 2000u);
            Page()->HighlightTick();

            vistrel_->showNormal();
            QVERIFY2(RowOf(freshPort, key.remotePort) != nullptr, c.how);
            QCOMPARE(RowOf(freshPort, key.remotePort)->background, clrNew);
            QCOMPARE(RowOf(oldPort, oldListen)->background, clrOld);
            QCOMPARE(RowOf(oldPort, oldListen)->texts[CConnectPage::kState], QString("N/A"));
            QVERIFY(panes.count() > 0);
            QCOMPARE(Page()->SelectedEntry(), selected);

            Page()->HighlightTick();
            QCOMPARE(RowOf(oldPort, oldListen), nullptr);
            QVERIFY(!RowOf(freshPort, key.remotePort)->background.isValid());
            QCOMPARE(RowOf(freshPort, key.remotePort)->texts[CConnectPage::kState],
                     QString("ESTABLISHED"));
        }
    }

    // A refresh never moves what the user reads: with a row selected and the list
    // scrolled down and to its right-hand columns, rows that come above and go leave the
    // first visible row, the horizontal scroll and the current column as they were.
    void refreshKeepsTheViewWhereTheUserPutIt() {
        const uint16_t listenPort = sockets_->Listen();
        std::vector<uint16_t> clients;
        for (int i = 0; i < 300; ++i) {
            clients.push_back(sockets_->ConnectTo(listenPort));
        }
        MakePage();
        vistrel_->resize(800, 600);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        CExtReportCtrl* list = Page()->List();
        // Newest ports first, so that new connections come in above.
        Page()->Sort(CConnectPage::kLocalPort, false);
        list->verticalScrollBar()->setValue(120);
        const int selected = list->rowAt(list->viewport()->height() / 2);
        QVERIFY(selected > 0);
        const int lastColumn = Model()->columnCount() - 1;
        list->setCurrentIndex(Model()->index(selected, lastColumn));
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
        QVERIFY(list->horizontalScrollBar()->value() > 0);
        QVERIFY(list->SelectionMark() == selected);
        const ConnectionEntry* chosen = Page()->SelectedEntry();
        const QVariant topText = Model()->index(list->rowAt(0), CConnectPage::kLocalPort).data();
        const int horizontal = list->horizontalScrollBar()->value();

        for (int i = 0; i < 5; ++i) {
            sockets_->ConnectTo(listenPort);
        }
        QVERIFY(sockets_->Close(clients[0], listenPort));
        Page()->Refresh();

        QCOMPARE(Page()->SelectedEntry(), chosen);
        QCOMPARE(list->currentIndex().column(), lastColumn);
        QCOMPARE(list->horizontalScrollBar()->value(), horizontal);
        QCOMPARE(Model()->index(list->rowAt(0), CConnectPage::kLocalPort).data(), topText);
    }

    // The pane follows the selection: a row deselected (Ctrl+click) or hidden by the filter
    // leaves no facts of it behind, only the note.
    void paneFollowsTheSelection() {
        Settings().vistrel.showProperty.Assign(1);
        const FakeSockets::Pair p = sockets_->Connect();
        MakePage();
        vistrel_->resize(800, 600);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        auto* note = Page()->findChild<QLabel*>(QStringLiteral("SelectNote"));
        QVERIFY(note);
        QVERIFY(note->isVisible());
        CExtReportCtrl* list = Page()->List();
        list->SetSelectionMark(RowIndexOf(p.clientPort, p.listenPort));
        QVERIFY(!note->isVisible());
        list->selectionModel()->select(list->currentIndex(),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QVERIFY(note->isVisible());

        list->SetSelectionMark(RowIndexOf(p.clientPort, p.listenPort));
        QVERIFY(!note->isVisible());
        Page()->FilterEdit()->setText(QStringLiteral("LISTEN"));
        QVERIFY(note->isVisible());
    }

    // A double click that shows the properties pane sets "ShowProperty" like the menu
    // item; a pane restored from a position stored in a larger window keeps its minimum
    // height; a hidden pane stores no position.
    void propertyPane() {
        Settings().vistrel.showProperty.Assign(0);
        Settings().vistrel.splitterPos.Assign(5000);
        sockets_->Connect();
        MakePage();
        vistrel_->resize(800, 500);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        QVERIFY(!Page()->PropertyBarShown());
        QVERIFY(Model()->RowCount() > 0);
        emit Page()->List()->doubleClicked(Model()->index(0, 0));
        QVERIFY(Page()->PropertyBarShown());
        QCOMPARE(Settings().vistrel.showProperty.Get(), 1);
        auto* splitter = Page()->findChild<QSplitter*>();
        QVERIFY(splitter);
        QTRY_VERIFY(splitter->sizes().value(1) >= splitter->widget(1)->minimumHeight());
        QVERIFY(splitter->widget(1)->minimumHeight() > 18);

        Page()->CommandAction(CConnectPage::kProperties)->trigger();
        QVERIFY(!Page()->PropertyBarShown());
        Settings().vistrel.splitterPos.Assign(123);
        Page()->SaveState();
        QCOMPARE(Settings().vistrel.splitterPos.Get(), 123);
    }

    // The header has its own menu (columns on or off, widths back to their defaults); the
    // Menu key opens the row menu at the selected row.
    void headerAndKeyboardMenus() {
        for (int i = 0; i < 4; ++i) {
            sockets_->Listen();
        }
        MakePage();
        vistrel_->resize(900, 500);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        CExtReportCtrl* list = Page()->List();
        QHeaderView* header = list->horizontalHeader();
        QCOMPARE(header->contextMenuPolicy(), Qt::CustomContextMenu);
        QMenu* menu = list->HeaderMenu();
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << a->text();
        }
        QVERIFY2(texts.contains("Country") && texts.contains("&Reset column widths"),
                 qPrintable(texts.join('|')));
        const int defaultWidth = list->columnWidth(CConnectPage::kCountry);
        for (QAction* a : menu->actions()) {
            if (a->text() == "Country") {
                a->toggle();
            }
        }
        QVERIFY(header->isSectionHidden(CConnectPage::kCountry));
        list->setColumnWidth(CConnectPage::kLocalPort, 7);
        list->ResetColumnWidths();
        QCOMPARE(list->columnWidth(CConnectPage::kLocalPort),
                 Model()->ColumnAt(CConnectPage::kLocalPort).width);
        // The hidden column stays hidden at the next start.
        Page()->SaveState();
        cleanup();
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
        MakePage();
        QVERIFY(Page()->List()->horizontalHeader()->isSectionHidden(CConnectPage::kCountry));
        Page()->List()->SetColumnShown(CConnectPage::kCountry, true);
        QCOMPARE(Page()->List()->columnWidth(CConnectPage::kCountry), defaultWidth);

        vistrel_->resize(900, 500);
        vistrel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(vistrel_.get()));
        list = Page()->List();
        const int row = 3;  // well away from where a menu at the page's corner would open
        list->SetSelectionMark(row);
        list->scrollTo(Model()->index(row, 0));
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QCoreApplication::sendEvent(Page(), &key);
        QMenu* rowMenu = Page()->ContextMenu();
        QTRY_VERIFY(rowMenu->isVisible());
        const QPoint expected =
            list->viewport()->mapToGlobal(list->visualRect(Model()->index(row, 0)).bottomLeft());
        QVERIFY2((rowMenu->pos() - expected).manhattanLength() < 40,
                 qPrintable(QString("%1,%2 vs %3,%4")
                                .arg(rowMenu->pos().x())
                                .arg(rowMenu->pos().y())
                                .arg(expected.x())
                                .arg(expected.y())));
        rowMenu->close();
    }

    // An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d: its country is that
    // of the IPv4 address (the address text stays as it is).
    void ipv4MappedPeerHasCountry() {
        QTemporaryDir dir;
        QFile codes(dir.filePath("Countries.dat"));
        QVERIFY(codes.open(QIODevice::WriteOnly));
        codes.write("AA\tTestland\n");
        codes.close();
        QFile ranges(dir.filePath("GeoBase.dat"));
        QVERIFY(ranges.open(QIODevice::WriteOnly));
        // Format byte, bucket width 16, "AA" with one range: 127.0.0.0/8.
        const char v4[] = {0, 16, 'A', 'A', 1, 0, 0, 0, 0, 0, 0, 127, 8};
        ranges.write(v4, sizeof(v4));
        ranges.close();
        CountryDatabase& countries = CountryDatabase::Instance();
        countries.LoadCountryCodes(dir.filePath("Countries.dat").toStdString());
        countries.LoadIpv4Ranges(dir.filePath("GeoBase.dat").toStdString());
        QVERIFY(countries.IsLoaded());

        // A dual-stack listener with an IPv4 client: its server end is an IPv6 socket with
        // the mapped addresses.
        const FakeSockets::Pair p = sockets_->Connect(FakeSockets::kV4Mapped);
        const uint16_t port = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        MakePage();
        ReportListModel::Row* mapped = nullptr;
        for (int i = 0; i < Model()->RowCount(); ++i) {
            const auto* e = static_cast<const ConnectionEntry*>(Model()->RowAt(i)->data);
            if (e->IsTcp() && e->localPort == port && e->remotePort == clientPort) {
                mapped = Model()->RowAt(i);
            }
        }
        QVERIFY(mapped);
        QCOMPARE(mapped->texts[CConnectPage::kLocalAddress], QString("::ffff:7f00:1"));
        QCOMPARE(mapped->texts[CConnectPage::kCountry], QString("Testland"));
    }

    // Sorting by the local port is numeric; the direction follows the flag.
    void sortByPort() {
        const uint16_t lowNet = sockets_->Listen(FakeSockets::kV4, 9000);
        const uint16_t highNet = sockets_->Listen(FakeSockets::kV4, 10000);
        sockets_->Connect();
        sockets_->Udp(FakeSockets::kV6);
        MakePage();
        Page()->Sort(CConnectPage::kLocalPort, true);
        QVERIFY(RowIndexOf(lowNet, 0) < RowIndexOf(highNet, 0));
        for (int i = 1; i < Model()->RowCount(); ++i) {
            auto port = [&](int r) {
                return NetPortToHost(
                    static_cast<const ConnectionEntry*>(Model()->RowAt(r)->data)->localPort);
            };
            QVERIFY(port(i - 1) <= port(i));
        }
        Page()->Sort(CConnectPage::kLocalPort, false);
        QVERIFY(RowIndexOf(lowNet, 0) > RowIndexOf(highNet, 0));
        Page()->Sort(CConnectPage::kProcess, true);
        for (int i = 1; i < Model()->RowCount(); ++i) {
            QVERIFY(QString::compare(Model()->RowAt(i - 1)->texts[CConnectPage::kProcess],
                                     Model()->RowAt(i)->texts[CConnectPage::kProcess],
                                     Qt::CaseInsensitive) <= 0);
        }
    }

    // The filter keeps rows with a column that contains the text (case-sensitive) and
    // brings every row back when cleared; rows of new connections still appear.
    void filter() {
        const uint16_t port = sockets_->Listen();
        sockets_->Connect();
        sockets_->Udp();
        MakePage();
        const int all = Model()->RowCount();
        QVERIFY(all > 0);
        const QString text = QString::number(NetPortToHost(port));
        Page()->FilterEdit()->setText(text);
        QVERIFY(Model()->RowCount() >= 1);
        QVERIFY(Model()->RowCount() < all);
        for (int i = 0; i < Model()->RowCount(); ++i) {
            const auto& texts = Model()->RowAt(i)->texts;
            QVERIFY(std::any_of(texts.begin(), texts.end(),
                                [&](const QString& t) { return t.contains(text); }));
        }
        QVERIFY(RowOf(port, 0) != nullptr);
        Page()->FilterEdit()->setText("tCP");
        QCOMPARE(Model()->RowCount(), 0);
        Page()->FilterEdit()->setText(text);
        const uint16_t client = sockets_->ConnectTo(port);
        Page()->Refresh();
        QVERIFY(RowOf(client, port) != nullptr);
        Page()->FilterEdit()->clear();
        QVERIFY(Model()->RowCount() >= all);
    }

    // Copy one column, all columns (for -1 and for an index past the last), and nothing
    // for an empty cell or without a selection.
    void copyCommands() {
        const uint16_t port = sockets_->Listen();
        MakePage();
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText("before");
        Page()->CopyFromList(1);
        QCOMPARE(clipboard->text(), QString("before"));  // no selection mark

        const int row = RowIndexOf(port, 0);
        Page()->List()->SetSelectionMark(row);
        Page()->CopyFromList(CConnectPage::kLocalPort);
        QCOMPARE(clipboard->text(), QString::number(NetPortToHost(port)));
        // Every column, the traffic columns made from the entry included.
        QStringList cells;
        for (int column = 0; column < Model()->ColumnCount(); ++column) {
            cells << Model()->CellText(*Model()->RowAt(row), column);
        }
        const QString joined = cells.join(", ");
        Page()->CopyFromList(-1);
        QCOMPARE(clipboard->text(), joined);
        clipboard->setText("before");
        Page()->CommandAction(CConnectPage::kCopyAll)->trigger();
        QCOMPARE(clipboard->text(), joined);
        clipboard->setText("before");
        Page()->CopyListRow(Page()->List(), CConnectPage::kColumnCount);
        QCOMPARE(clipboard->text(), joined);
        // The country of a listening socket is empty: the clipboard stays as it was.
        clipboard->setText("before");
        Page()->CopyFromList(CConnectPage::kCountry);
        QCOMPARE(clipboard->text(), QString("before"));
        // Closing is for connections, not for listening sockets.
        QVERIFY(!Page()->CanCloseSelected());
    }

    // Closing the selected connection: the next refresh reports it gone. The system closes
    // it, so the page lists real sockets here (this process's loopback ones only).
    void closeSelected() {
        using namespace testing_loopback;
        live_ = std::make_unique<OwnLoopbackTables>();
        manager_ = std::make_unique<ConnectionManager>(*live_);
        Pair p = Connect(AF_INET);
        QVERIFY(p.server.Valid());
        const uint16_t listenPort = LocalOf(p.listener.Get()).port;
        const uint16_t clientPort = LocalOf(p.client.Get()).port;
        MakePage();
        Page()->List()->SetSelectionMark(RowIndexOf(listenPort, 0));
        QVERIFY(!Page()->CanCloseSelected());
        Page()->List()->SetSelectionMark(RowIndexOf(clientPort, listenPort));
        QVERIFY(Page()->CanCloseSelected());
        if (!platform::HasRight(platform::Right::CloseConnections)) {
            QSKIP(
                "closing a connection needs CAP_NET_ADMIN, which this test lacks: run it as "
                "root to check that the command closes");
        }
        Page()->CloseSelected();
        Page()->Refresh();
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(client->texts[CConnectPage::kState], QString("N/A"));
        QCOMPARE(client->background, ToQColor(Settings().general.clrOld.Get()));
        QVERIFY(!Page()->CanCloseSelected());
    }

    // A cached name shows at once; a name resolved later reaches the rows of that address
    // (through the resolver's thread hand-over) whatever the "Resolve" setting.
    void hostNames() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        const IpAddress loopback = IpAddress::V4(127, 0, 0, 1);
        {
            Quor::SingleLock lock(CQuorHostCache::Instance());
            CQuorHostCache::Instance().Insert(loopback, "cached.example");
        }
        MakePage();
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(client->texts[CConnectPage::kRemoteHost], QString("cached.example"));
        {
            Quor::SingleLock lock(CQuorHostCache::Instance());
            CQuorHostCache::Instance().Insert(loopback, "later.example");
        }
        Settings().vistrel.resolve.Assign(0);
        std::thread resolver([&] { Page()->Pipeline().OnHostResolved(loopback); });
        resolver.join();
        QTRY_COMPARE(client->texts[CConnectPage::kRemoteHost], QString("later.example"));
        // Listening rows show no remote host at all.
        QCOMPARE(RowOf(listenPort, 0)->texts[CConnectPage::kRemoteHost],
                 QString::fromStdString(Text(IDS_NOT_AVAILABLE)));
    }

    // Switching UDP off takes every UDP row and its entry away at once; switching it on
    // lists the endpoints as new again.
    void udpSwitch() {
        const uint16_t port = sockets_->Udp();
        sockets_->Listen();
        MakePage();
        auto udpRows = [&] {
            int count = 0;
            for (int i = 0; i < Model()->RowCount(); ++i) {
                count +=
                    static_cast<const ConnectionEntry*>(Model()->RowAt(i)->data)->IsTcp() ? 0 : 1;
            }
            return count;
        };
        QVERIFY(udpRows() > 0);
        Settings().vistrel.showUdp.Set(0);
        Page()->OnOptionsChanged();
        QCOMPARE(udpRows(), 0);
        QCOMPARE(manager_->UdpCount(), size_t{0});
        QVERIFY(!Settings().vistrel.showUdp.Changed());
        Settings().vistrel.showUdp.Set(1);
        Page()->OnOptionsChanged();
        // The refresh it asks for reads the tables off the GUI thread.
        QTRY_VERIFY(udpRows() > 0);
        bool found = false;
        for (int i = 0; i < Model()->RowCount(); ++i) {
            const auto* e = static_cast<const ConnectionEntry*>(Model()->RowAt(i)->data);
            if (!e->IsTcp() && e->localPort == port) {
                found = true;
                QCOMPARE(e->status, int32_t{ConnectionEntry::kNew});
                QCOMPARE(Model()->RowAt(i)->texts[CConnectPage::kState], QString("LISTEN"));
            }
        }
        QVERIFY(found);
    }

    // The connection log hears of new entries once (not of the filter's passes), of state
    // changes and of closes.
    void logListener() {
        MakePage();
        TestLog log(home_.filePath(QStringLiteral("log-listener")));
        Page()->Pipeline().SetLog(&log.writer);
        const uint16_t listener = sockets_->Listen();
        Page()->Refresh();
        const int added = log.Count("Added");
        QVERIFY(added >= 1);
        Page()->FilterEdit()->setText("x");
        Page()->FilterEdit()->clear();
        QCOMPARE(log.Count("Added"), added);
        QVERIFY(sockets_->Close(listener, 0));
        Page()->Refresh();
        QVERIFY(log.Count("Closed") >= 1);
        Page()->Pipeline().SetLog(nullptr);
    }

    void statusBar() {
        sockets_->Connect();
        sockets_->Udp();
        MakePage();
        QCOMPARE(vistrel_->PaneText(0), QString("TCP: %1").arg(manager_->TcpCount()));
        QCOMPARE(vistrel_->PaneText(1), QString("UDP: %1").arg(manager_->UdpCount()));
        QCOMPARE(vistrel_->PaneText(2), QString("Rules: 0"));
        QCOMPARE(vistrel_->PaneText(3), QString("Auto refresh: Off"));
        QCOMPARE(vistrel_->PaneText(4), QString("Logging: Off"));
        QVERIFY(QRegularExpression("^Last refresh: \\d\\d:\\d\\d:\\d\\d$")
                    .match(vistrel_->PaneText(5))
                    .hasMatch());
        QVERIFY(!Page()->RefreshTimerActive());
        Page()->CommandAction(CConnectPage::kAutoRefresh)->trigger();
        QCOMPARE(vistrel_->PaneText(3), QString("Auto refresh: On"));
        QVERIFY(Page()->RefreshTimerActive());
        QCOMPARE(Settings().vistrel.autoRefresh.Get(), 1);
        QVERIFY(Settings().vistrel.autoRefresh.Changed());
        Page()->CommandAction(CConnectPage::kEnableLogging)->trigger();
        QCOMPARE(vistrel_->PaneText(4), QString("Logging: On"));
        QCOMPARE(Settings().vistrel.logging.Get(), 1);
        Page()->CommandAction(CConnectPage::kProperties)->trigger();
        QVERIFY(!Page()->PropertyBarShown());
        QCOMPARE(Settings().vistrel.showProperty.Get(), 0);
        // The rule commands are always there.
        QVERIFY(Page()->CommandAction(CConnectPage::kAddToRules)->isEnabled());
        QVERIFY(Page()->CommandAction(CConnectPage::kHide)->isEnabled());
    }

    // The timer's refresh reads the tables off the GUI thread and merges on it.
    void backgroundRefresh() {
        MakePage();
        Settings().vistrel.autoRefresh.Set(1);
        Settings().vistrel.refresh.Set(50);
        Page()->OnOptionsChanged();
        const uint16_t port = sockets_->Listen();
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(port, 0) != nullptr, 5000);
    }

    void columnStateRoundTrip() {
        MakePage();
        CExtReportCtrl* list = Page()->List();
        list->setColumnWidth(CConnectPage::kState, 123);
        list->horizontalHeader()->moveSection(CConnectPage::kPid, 0);
        const std::vector<int32_t> widths = list->ColumnWidths();
        const std::vector<int32_t> order = list->ColumnOrder();
        QCOMPARE(order.front(), int32_t{CConnectPage::kPid});
        Page()->SaveState();
        cleanup();
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
        Settings().vistrel.highlight.Assign(0);  // anything: the state comes from storage
        MakePage();
        QCOMPARE(Page()->List()->ColumnWidths(), widths);
        QCOMPARE(Page()->List()->ColumnOrder(), order);
        std::string stored;
        for (int32_t width : widths) {
            stored += std::to_string(width) + ",";
        }
        QCOMPARE(*Settings().Backend().ReadText("Vistrel", "Columns width"), stored);
        QVERIFY(stored.find(",123,") != std::string::npos);
    }
};

QTEST_MAIN(ConnectPageTest)
#include "ConnectPageTest.moc"
