#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/Translator.h"
#include "core/logging/LogTime.h"
#include "core/rules/CXmlDatabase.h"
#include "gui/app/CVistrelPage.h"
#include "gui/app/RuleToolBar.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtListBox.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/ConfirmQuestion.h"
#include "gui/rules/CConMonitorPage.h"
#include "gui/rules/CNotifyPage.h"
#include "gui/rules/CRuleCommands.h"

// The connections page and the monitor page together on loopback connections of the test's
// own process.
class RuleHooksTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<FakeSockets> sockets_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    CConnectPage* Page() { return vistrel_->ConnectPage(); }
    ReportListModel* Model() { return Page()->Model(); }
    CConMonitorPage* Monitor() { return vistrel_->MonitorPage(); }

    ReportListModel::Row* RowOf(uint16_t localPort, uint16_t remotePort) {
        return TcpRowOf(*Model(), localPort, remotePort);
    }

    // The window with its first fill (off the GUI thread, in steps) complete.
    void StartPage() {
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        CXmlDatabase::Instance().Open(home_.filePath("Monitor.xml").toStdString());
    }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        sockets_ = std::make_unique<FakeSockets>();
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
    }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
    }

    void hideSelectAndTheMonitorSwitch() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        StartPage();
        QVERIFY(Monitor() != nullptr);
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client && RowOf(listenPort, clientPort) && RowOf(listenPort, 0));

        // "Hide" on the selected row makes a hiding rule of it; the row leaves the list.
        Page()->List()->selectRow(Model()->RowIndex(client));
        Page()->List()->SetSelectionMark(Model()->RowIndex(client));
        Page()->CommandAction(CConnectPage::kHide)->trigger();
        QCOMPARE(Monitor()->List()->count(), 1);
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        QCOMPARE(vistrel_->PaneText(2), QString("Rules: 1"));

        // A Select rule colours the listener's rows.
        auto select = std::make_unique<MonitorRule>("ours", true);
        select->Actions = MonitorRule::kSelect;
        select->LocalPort.Set(listenPort);
        select->BackColor.Set(0x0000FF);
        select->Bold = true;
        manager_->AddRule(std::move(select));
        ReportListModel::Row* server = RowOf(listenPort, clientPort);
        QVERIFY(server);
        QCOMPARE(server->background, QColor(255, 0, 0));
        QVERIFY(server->bold);

        // Monitor off: every row back, no rule colour; on: as before.
        Monitor()->SetMonitorEnabled(false);
        QVERIFY(RowOf(clientPort, listenPort) != nullptr);
        QVERIFY(!RowOf(listenPort, clientPort)->bold);
        Monitor()->SetMonitorEnabled(true);
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        QVERIFY(RowOf(listenPort, clientPort)->bold);

        // The rules survive in the file; deleting them brings the rows back.
        SetConfirmHandler([](const QString&) { return true; });
        Monitor()->DeleteAll();
        SetConfirmHandler({});
        QVERIFY(RowOf(clientPort, listenPort) != nullptr);
        QCOMPARE(vistrel_->PaneText(2), QString("Rules: 0"));
    }

    // A Select rule takes a new connection's "new" look away at once; the connection still
    // gets its one "Added" log line (rules do not change what is logged), a TCP
    // connection and a UDP endpoint alike, through the page and its pipeline.
    void connectionsASelectRuleMatchesAreLoggedAsAdded() {
        QTemporaryDir logs;
        ConnectionLogWriter::Options options;
        options.folder = logs.path().toStdString() + "/";
        options.eventTexts = {"Added", "Changed", "Closed"};
        options.hostName = [](const IpAddress&) { return std::string(); };
        options.logHostname = [] { return false; };
        options.toLocal = UtcTime;
        ConnectionLog log(options);
        QVERIFY(log.Start());
        Settings().vistrel.logging.Assign(1);
        const uint16_t listenPort = sockets_->Listen();
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, log);
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->SnapshotInFlight(), 60000);

        // New after the first fill: an accepted connection and a UDP endpoint.
        const uint16_t clientPort = sockets_->ConnectTo(listenPort);
        const uint16_t udpPort = sockets_->Udp();
        auto tcpRule = std::make_unique<MonitorRule>("colour tcp", true);
        tcpRule->Actions = MonitorRule::kSelect;
        tcpRule->LocalPort.Set(listenPort);
        tcpRule->RemotePort.Set(clientPort);
        tcpRule->BackColor.Set(0x00FF00);
        auto udpRule = std::make_unique<MonitorRule>("colour udp", true);
        udpRule->Actions = MonitorRule::kSelect;
        udpRule->Proto.Set(ConnectionEntry::kUdp);
        udpRule->LocalPort.Set(udpPort);
        udpRule->BackColor.Set(0x00FF00);
        manager_->AddRule(std::move(tcpRule));
        manager_->AddRule(std::move(udpRule));
        Page()->Refresh();
        ReportListModel::Row* row = RowOf(listenPort, clientPort);
        QVERIFY(row);
        QCOMPARE(row->background, QColor(0, 255, 0));  // the rule did match

        const std::string port = std::to_string(NetPortToHost(listenPort));
        const std::string tcpLine = ";Added;TCP;127.0.0.1;" + port + ";127.0.0.1;" +
                                    std::to_string(NetPortToHost(clientPort)) + ";ESTABLISHED;";
        const std::string udpLine =
            ";Added;UDP;127.0.0.1;" + std::to_string(NetPortToHost(udpPort)) + ";0.0.0.0;0;";
        const std::tm now = UtcTime(std::time(nullptr));
        const std::string file = options.folder + MonthFolderName(now) + "/" + DayFileName(now);
        auto count = [&file](const std::string& line) {
            std::ifstream in(file, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            int n = 0;
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1)) {
                ++n;
            }
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(count(tcpLine) > 0 && count(udpLine) > 0, 10000);
        Page()->Refresh();  // seen again: no second line
        vistrel_.reset();
        log.Stop();
        QCOMPARE(count(tcpLine), 1);
        QCOMPARE(count(udpLine), 1);
    }

    // Rules added while the filter keeps rows out of the list reach those rows too: a
    // hidden one stays away when the filter is cleared, a styled one comes back styled,
    // and a row hidden before the filter comes back when its rule goes.
    void rulesReachFilteredRows() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        StartPage();
        QVERIFY(RowOf(clientPort, listenPort) && RowOf(listenPort, clientPort));

        auto hideEarly = std::make_unique<MonitorRule>("early", true);
        hideEarly->Actions = MonitorRule::kHide;
        hideEarly->LocalPort.Set(listenPort);
        hideEarly->State.Set(platform::kStateListen);
        MonitorRule* early = hideEarly.get();
        manager_->AddRule(std::move(hideEarly));
        QCOMPARE(RowOf(listenPort, 0), nullptr);

        Page()->FilterEdit()->setText(QStringLiteral("no row holds this text"));
        QCOMPARE(Model()->RowCount(), 0);
        auto hide = std::make_unique<MonitorRule>("away", true);
        hide->Actions = MonitorRule::kHide;
        hide->LocalPort.Set(clientPort);
        manager_->AddRule(std::move(hide));
        auto select = std::make_unique<MonitorRule>("red", true);
        select->Actions = MonitorRule::kSelect;
        select->LocalPort.Set(listenPort);
        select->RemotePort.Set(clientPort);
        select->BackColor.Set(0x0000FF);
        manager_->AddRule(std::move(select));
        manager_->RemoveRule(early);
        QCOMPARE(Model()->RowCount(), 0);

        Page()->FilterEdit()->clear();
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        ReportListModel::Row* server = RowOf(listenPort, clientPort);
        QVERIFY(server);
        QCOMPARE(server->background, QColor(255, 0, 0));
        QVERIFY(RowOf(listenPort, 0) != nullptr);
    }

    // A Select rule on a state styles a row once its connection reaches that state.
    void styleFollowsAStateChange() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        StartPage();
        auto select = std::make_unique<MonitorRule>("waiting", true);
        select->Actions = MonitorRule::kSelect;
        select->State.Set(platform::kStateCloseWait);
        select->TextColor.Set(0x00FF00);
        manager_->AddRule(std::move(select));
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QVERIFY(!client->textColor.isValid());
        QVERIFY(sockets_->SetState(listenPort, clientPort, platform::kStateFinWait2,
                                   platform::kUnknownPid));
        QVERIFY(sockets_->SetState(clientPort, listenPort, platform::kStateCloseWait));
        Page()->Refresh();
        QCOMPARE(RowOf(clientPort, listenPort), client);
        QCOMPARE(client->texts[CConnectPage::kState], QString("CLOSE_WAIT"));
        QCOMPARE(client->textColor, QColor(0, 255, 0));
    }

    // A row a rule hid comes back with the texts of now: a state that changed while it
    // was away is not lost with the row kept for it; a row that did not change comes
    // back as it was.
    void rowsComeBackCurrentAfterHiding() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        StartPage();
        QVERIFY(RowOf(clientPort, listenPort) && RowOf(listenPort, 0));
        const QString listenerText = RowOf(listenPort, 0)->texts[CConnectPage::kLocalPort];

        auto hide = std::make_unique<MonitorRule>("away", true);
        hide->Actions = MonitorRule::kHide;
        hide->RemotePort.Set(listenPort);
        MonitorRule* away = hide.get();
        auto hideListener = std::make_unique<MonitorRule>("listener", true);
        hideListener->Actions = MonitorRule::kHide;
        hideListener->LocalPort.Set(listenPort);
        hideListener->State.Set(platform::kStateListen);
        MonitorRule* listener = hideListener.get();
        manager_->AddRule(std::move(hide));
        manager_->AddRule(std::move(hideListener));
        QCOMPARE(RowOf(clientPort, listenPort), nullptr);
        QCOMPARE(RowOf(listenPort, 0), nullptr);

        // The server end goes: the hidden client row turns CLOSE_WAIT meanwhile.
        QVERIFY(sockets_->SetState(listenPort, clientPort, platform::kStateFinWait2,
                                   platform::kUnknownPid));
        QVERIFY(sockets_->SetState(clientPort, listenPort, platform::kStateCloseWait));
        Page()->Refresh();
        manager_->RemoveRule(away);
        manager_->RemoveRule(listener);
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        QCOMPARE(client->texts[CConnectPage::kState], QString("CLOSE_WAIT"));
        ReportListModel::Row* back = RowOf(listenPort, 0);
        QVERIFY(back);
        QCOMPARE(back->texts[CConnectPage::kLocalPort], listenerText);
        QCOMPARE(back->texts[CConnectPage::kState], QString("LISTEN"));
    }

    // The tool bar's monitor switch and the monitor page's menu command agree.
    void toolBarMonitorSwitch() {
        StartPage();
        CQuorToolBar toolBar;
        toolBar.LoadToolBar();
        toolBar.SetupConnectionButtons();
        RuleToolBar::Connect(&toolBar, vistrel_.get(), *manager_);
        QAction* monitor = toolBar.Action(CQuorToolBar::kMonitor);
        QVERIFY(monitor->isEnabled());
        QVERIFY(monitor->isChecked());
        monitor->trigger();
        QVERIFY(!manager_->IsMonitorEnabled());
        QVERIFY(!monitor->isChecked());
        Monitor()->CommandAction(CConMonitorPage::kEnableMonitor)->trigger();
        QVERIFY(manager_->IsMonitorEnabled());
        QVERIFY(monitor->isChecked());
        QVERIFY(toolBar.Action(CQuorToolBar::kAddToRules)->isEnabled());
    }

    void addToRulesSwitchesToTheMonitorAndMessagesPopUp() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t listenPort = p.listenPort;
        const uint16_t clientPort = p.clientPort;
        StartPage();
        ReportListModel::Row* client = RowOf(clientPort, listenPort);
        QVERIFY(client);
        Page()->List()->SetSelectionMark(Model()->RowIndex(client));
        Page()->CommandAction(CConnectPage::kAddToRules)->trigger();
        QCOMPARE(vistrel_->Tabs()->currentIndex(), int{CVistrelPage::kMonitorTab});
        QCOMPARE(Monitor()->Edit(4)->text(), QString::number(NetPortToHost(listenPort)));

        // A message rule on a new connection fills the popup once per connection.
        auto message = std::make_unique<MonitorRule>("tell", true);
        message->Actions = MonitorRule::kMessage;
        message->RemotePort.Set(listenPort);
        message->Message = "hello";
        manager_->AddRule(std::move(message));
        CNotifyPage* popup = CNotifyPage::Instance();
        popup->Discard();
        sockets_->ConnectTo(listenPort);
        Page()->Refresh();
        QCOMPARE(popup->Count(), 1);
        QVERIFY(popup->isVisible());
        QVERIFY(popup->ShownText().endsWith("hello"));
        popup->Discard();
    }
};

QTEST_MAIN(RuleHooksTest)
#include "RuleHooksTest.moc"
