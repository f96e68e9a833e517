// Desktop notices of rule messages: where they go (popup, notice, both, the popup in place
// of a missing server), what they say and offer, that a repeat replaces, and the actions.
// The first group uses a client double; the second the real D-Bus client against a fake
// notification server on a private session bus (the test is run under dbus-run-session).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../support/GuiTestHome.h"
#include "../support/LoopbackSockets.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/rules/CConnectNotifyPage.h"
#include "gui/rules/DBusNotificationClient.h"
#include "gui/rules/DesktopNotifier.h"
#include "gui/rules/WindowRuleSide.h"
#include "platform/Rights.h"

using namespace testing_loopback;

Q_DECLARE_METATYPE(ConnectionEntry)

namespace {

// A client double: answers later from the event loop, as a server would.
class FakeClient : public INotificationClient {
    Q_OBJECT
public:
    bool connected = true;
    bool present = true;
    QStringList caps{QStringLiteral("actions"), QStringLiteral("body-markup")};
    std::vector<DesktopNotice> sent;
    uint32_t nextId = 0;
    // Questions and notices given to the client, and those whose answer has been handled.
    int asked = 0;
    int answered = 0;

    bool Connected() const override { return connected; }
    void AskCapabilities(std::function<void(bool, const QStringList&)> done) override {
        ++asked;
        QTimer::singleShot(0, this, [this, done] {
            done(present, present ? caps : QStringList());
            ++answered;
        });
    }
    void Send(const DesktopNotice& notice, std::function<void(bool, uint32_t)> done) override {
        sent.push_back(notice);
        ++asked;
        const uint32_t id = notice.replacesId != 0 ? notice.replacesId : ++nextId;
        QTimer::singleShot(0, this, [this, id, done] {
            done(present, present ? id : 0);
            ++answered;
        });
    }
    std::vector<uint32_t> withdrawn;
    void Withdraw(const std::vector<uint32_t>& ids) override {
        withdrawn.insert(withdrawn.end(), ids.begin(), ids.end());
    }
    // Every answer has been handled, and whatever it made the notifier do has been done.
    bool AllAnswered() const { return answered == asked; }
    void Invoke(uint32_t id, const QString& key) { emit ActionInvoked(id, key); }
};

// The notification server of the tests, on a bus connection of its own.
class FakeServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };
    QList<Notice> notices;
    uint next = 0;
    // Notify calls left unanswered while this is set (a server that answers too late).
    bool slow = false;
    QList<uint> closed;

public slots:
    QStringList GetCapabilities() {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int /*timeout*/) {
        const uint id = replaces != 0 ? replaces : ++next;
        notices.append({app, replaces, icon, summary, body, actions, hints, id});
        if (slow) {
            setDelayedReply(true);  // and never answered
        }
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }

signals:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);
};

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The fake server on a bus connection of its own, holding the service's name while it
// lives.
struct ServerOnBus {
    explicit ServerOnBus(const QString& connectionName)
        : name(connectionName),
          bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        registered = bus.registerObject(
                         kPath, &server,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                     bus.registerService(kService);
    }
    ~ServerOnBus() {
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(name);
    }
    QString name;
    QDBusConnection bus;
    FakeServer server;
    bool registered = false;
};

ConnectionEntry Established(int32_t id) {
    ConnectionEntry e;
    e.id = id;
    ParseAddress("127.0.0.1", e.localAddr);
    ParseAddress("93.184.216.34", e.remoteAddr);
    e.localPort = htons(40000);
    e.remotePort = htons(443);
    e.state = platform::kStateEstablished;
    e.protocol = ConnectionEntry::kTcp;
    e.pid = 4242;
    e.processName = "curl";
    e.countryName = "Example Land";
    return e;
}

bool PrivateBus() {
    return qEnvironmentVariableIsSet("RV_PRIVATE_SESSION_BUS") &&
           QDBusConnection::sessionBus().isConnected();
}

}  // namespace

class DesktopNotifyTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<DesktopNotifier> notifier_;
    FakeClient* client_ = nullptr;
    std::vector<std::pair<int32_t, std::string>> popups_;

    void MakeNotifier() {
        notifier_ = std::make_unique<DesktopNotifier>();
        client_ = new FakeClient;
        notifier_->SetClient(client_);
        popups_.clear();
        notifier_->SetPopup([this](const ConnectionEntry& e, const std::string& text) {
            popups_.emplace_back(e.id, text);
        });
    }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() { Settings().SetBackend(std::make_unique<MemorySettingsBackend>()); }

    void cleanup() { notifier_.reset(); }

    void waysOfNotifying_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("popups");
        QTest::addColumn<int>("notices");
        QTest::newRow("popup") << 0 << true << true << 1 << 0;
        QTest::newRow("desktop") << 1 << true << true << 0 << 1;
        QTest::newRow("both") << 2 << true << true << 1 << 1;
        QTest::newRow("desktop, no server") << 1 << true << false << 1 << 0;
        QTest::newRow("both, no server") << 2 << true << false << 1 << 0;
        QTest::newRow("desktop, no bus") << 1 << false << false << 1 << 0;
    }

    // Each way reaches the popup, the server or both; without a server the popup takes the
    // notice's place, once.
    void waysOfNotifying() {
        QFETCH(int, way);
        QFETCH(bool, connected);
        QFETCH(bool, present);
        QFETCH(int, popups);
        QFETCH(int, notices);
        Settings().general.notifyWith.Assign(way);
        MakeNotifier();
        client_->connected = connected;
        client_->present = present;
        notifier_->Notify(Established(7), "watch this", false);
        QTRY_COMPARE(static_cast<int>(popups_.size()), popups);
        // Nothing more comes once every answer has been handled.
        QTRY_VERIFY(client_->AllAnswered());
        QCOMPARE(static_cast<int>(popups_.size()), popups);
        const int sentOk = present ? static_cast<int>(client_->sent.size()) : 0;
        QCOMPARE(sentOk, notices);
        if (popups > 0) {
            QCOMPARE(popups_.front(), std::make_pair(int32_t{7}, std::string("watch this")));
        }
        // Once the server is known to be missing, the next message goes to the popup at
        // once, within the call.
        if (!present && way != 0) {
            const size_t before = popups_.size();
            notifier_->Notify(Established(8), "again", false);
            QCOMPARE(popups_.size(), before + 1);
        }
    }

    // A notice shows the popup's caption and text, offers what fits the connection, and is
    // urgent for rules that close or terminate.
    void noticeTextsActionsAndUrgency() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        MakeNotifier();
        WindowRuleSide side;
        side.Notifier().SetClient(client_ = new FakeClient);
        MonitorRule plain;
        plain.Actions = MonitorRule::kMessage;
        plain.Message = "plain";
        MonitorRule closing;
        closing.Actions = MonitorRule::kMessage | MonitorRule::kClose;
        closing.Message = "closing";
        const ConnectionEntry established = Established(1);
        ConnectionEntry listening = Established(2);
        listening.state = platform::kStateListen;
        listening.remoteAddr = IpAddress();
        listening.remotePort = 0;
        side.ShowMessage(established, plain);
        side.ShowMessage(listening, closing);
        QTRY_COMPARE(client_->sent.size(), size_t{2});
        const DesktopNotice& first = client_->sent[0];
        QCOMPARE(first.summary, QStringLiteral("Vistrel Agent"));
        QString details = CConnectNotifyPage::Details(established, "plain", true);
        details.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(first.body, details);
        QCOMPARE(first.actions,
                 (QStringList{QStringLiteral("close"), QStringLiteral("Close connection"),
                              QStringLiteral("end"), QStringLiteral("End process"),
                              QStringLiteral("show"), QStringLiteral("Show")}));
        QVERIFY(!first.critical);
        const DesktopNotice& second = client_->sent[1];
        QCOMPARE(second.actions, (QStringList{QStringLiteral("end"), QStringLiteral("End process"),
                                              QStringLiteral("show"), QStringLiteral("Show")}));
        QVERIFY(second.critical);

        // A server without actions gets none.
        auto* bare = new FakeClient;
        bare->caps = {QStringLiteral("body")};
        side.Notifier().SetClient(bare);
        side.ShowMessage(established, plain);
        QTRY_COMPARE(bare->sent.size(), size_t{1});
        QVERIFY(bare->sent[0].actions.isEmpty());
    }

    // Names from outside are escaped for a server that reads markup, and left as they are
    // for one that shows plain text.
    void hostileNamesInTheBody() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        ConnectionEntry hostile = Established(3);
        hostile.processName = "<b>x</b> & <a href=\"file:///etc/passwd\">y</a>";
        hostile.countryName = "<img src=x onerror=alert(1)>";
        for (const bool markup : {true, false}) {
            MakeNotifier();
            if (!markup) {
                client_->caps = {QStringLiteral("actions")};
            }
            notifier_->Notify(hostile, "<i>rule</i>", false);
            QTRY_COMPARE(client_->sent.size(), size_t{1});
            const QString body = client_->sent[0].body;
            if (markup) {
                QVERIFY2(!body.contains(QLatin1Char('<')) && !body.contains(QLatin1Char('>')),
                         qPrintable(body));
                QVERIFY(
                    body.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;")));
                QVERIFY(body.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")));
            } else {
                QVERIFY(body.contains(QString::fromStdString(hostile.processName)));
            }
        }
    }

    // A repeat for the same connection replaces its notice, also when it comes before the
    // first notice's id is known; another connection gets a notice of its own.
    void repeatReplaces() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        MakeNotifier();
        notifier_->Notify(Established(5), "one", false);
        notifier_->Notify(Established(5), "two", false);
        notifier_->Notify(Established(6), "other", false);
        QTRY_COMPARE(client_->sent.size(), size_t{3});
        QCOMPARE(client_->sent[0].replacesId, 0u);
        const uint32_t firstId = 1;
        QVERIFY(client_->sent[1].replacesId == firstId || client_->sent[2].replacesId == firstId);
        int replacing = 0;
        for (const DesktopNotice& n : client_->sent) {
            replacing += n.replacesId != 0 ? 1 : 0;
        }
        QCOMPARE(replacing, 1);
        notifier_->Notify(Established(5), "three", false);
        QTRY_COMPARE(client_->sent.size(), size_t{4});
        QCOMPARE(client_->sent[3].replacesId, firstId);
    }

    // An action names the connection its notice was about; unknown ids and keys do nothing.
    void actionsNameTheirConnection() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        MakeNotifier();
        QSignalSpy spy(notifier_.get(), &DesktopNotifier::ActionRequested);
        notifier_->Notify(Established(9), "m", false);
        QTRY_COMPARE(client_->sent.size(), size_t{1});
        QTRY_VERIFY(client_->AllAnswered());  // the notice has its id
        client_->Invoke(1, QStringLiteral("close"));
        client_->Invoke(1, QStringLiteral("end"));
        client_->Invoke(1, QStringLiteral("default"));
        client_->Invoke(1, QStringLiteral("bogus"));
        client_->Invoke(77, QStringLiteral("close"));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy[0][0].toInt(), int(DesktopNotifier::kCloseConnection));
        QCOMPARE(spy[1][0].toInt(), int(DesktopNotifier::kEndProcess));
        QCOMPARE(spy[2][0].toInt(), int(DesktopNotifier::kShowConnection));
        QCOMPARE(spy[0][1].value<ConnectionEntry>().id, 9);
        QCOMPARE(spy[0][2].toUInt(), 1u);
    }

    // The real client against a fake server: texts, actions and hints as sent; a repeat
    // replaces; without the server the popup comes at once.
    void realClientOnPrivateBus() {
        if (!PrivateBus()) {
            QSKIP("needs a private session bus: run under dbus-run-session (ctest does)");
        }
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        // No server yet: the popup, once the bus said so.
        notifier_ = std::make_unique<DesktopNotifier>();
        notifier_->SetClient(new DBusNotificationClient(QDBusConnection::sessionBus()));
        popups_.clear();
        notifier_->SetPopup([this](const ConnectionEntry& e, const std::string& text) {
            popups_.emplace_back(e.id, text);
        });
        notifier_->Notify(Established(1), "nobody", false);
        QTRY_COMPARE_WITH_TIMEOUT(popups_.size(), size_t{1}, 2000);
        notifier_->Notify(Established(1), "still nobody", false);
        QCOMPARE(popups_.size(), size_t{2});

        ServerOnBus onBus(QStringLiteral("fake-server"));
        QVERIFY(onBus.registered);
        FakeServer& server = onBus.server;
        // The notifier hears of the server and asks it from now on.
        QTRY_VERIFY(!notifier_->ServerKnownAbsent());
        ConnectionEntry hostile = Established(2);
        hostile.processName = "<b>evil</b>";
        notifier_->Notify(hostile, "rule text", true);
        QTRY_COMPARE(server.notices.size(), 1);
        const FakeServer::Notice n = server.notices[0];  // a copy: more notices follow
        QCOMPARE(n.app, QStringLiteral("Reri Vistrel"));
        QCOMPARE(n.icon, QStringLiteral("reri-vistrel"));
        QCOMPARE(n.summary, QStringLiteral("Vistrel Agent"));
        QVERIFY(n.body.contains(QStringLiteral("&lt;b&gt;evil&lt;/b&gt;")));
        QVERIFY(n.body.contains(QStringLiteral("rule text")));
        QVERIFY(n.actions.contains(QStringLiteral("close")));
        QVERIFY(n.actions.contains(QStringLiteral("show")));
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("example.quorvane.ReriVistrel"));
        QCOMPARE(n.replaces, 0u);
        notifier_->Notify(hostile, "rule text", false);
        QTRY_COMPARE(server.notices.size(), 2);
        QCOMPARE(server.notices[1].replaces, n.id);
        QCOMPARE(server.notices[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
        QCOMPARE(popups_.size(), size_t{2});
        notifier_.reset();
    }

    // "Close connection" on a notice closes exactly the connection it was about, through
    // the window's own path; chosen again once it is gone, it says plainly so.
    // A burst of matches of one rule: a few notices, then one summary whose action asks
    // for the list of the connections it counts. The popup (where used) sees every one.
    void burstOfOneRuleIsSummedUp() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kBoth);
        MakeNotifier();
        notifier_->SetTimings(std::chrono::milliseconds(300), std::chrono::milliseconds(100));
        QSignalSpy show(notifier_.get(), &DesktopNotifier::ShowMatchesRequested);
        for (int i = 1; i <= 20; ++i) {
            notifier_->Notify(Established(i), "match", false, "scan");
        }
        notifier_->Notify(Established(100), "other", false, "quiet");
        QTRY_VERIFY(client_->AllAnswered() && client_->sent.size() >= 4);
        QCOMPARE(popups_.size(), size_t{21});
        QTRY_COMPARE_WITH_TIMEOUT(client_->sent.size(), size_t{5}, 3000);
        const DesktopNotice& summary = client_->sent.back();
        QVERIFY2(summary.body.contains(QStringLiteral("scan&quot; matched 17 more connections")),
                 qPrintable(summary.body));
        QCOMPARE(summary.actions.value(0), QStringLiteral("show"));
        QTRY_VERIFY(client_->AllAnswered());
        emit client_->ActionInvoked(client_->nextId, QStringLiteral("show"));
        QCOMPARE(show.count(), 1);
        QCOMPARE(show[0][0].toString(), QStringLiteral("scan"));
        QCOMPARE(show[0][1].value<std::vector<int32_t>>().size(), size_t{17});
        // A new window: the rule may notify again.
        notifier_->Notify(Established(50), "match", false, "scan");
        QTRY_COMPARE(client_->sent.size(), size_t{6});
        QCOMPARE(client_->sent.back().body.contains(QStringLiteral("match")), true);
    }

    // What was open at start gets one summary per rule, not a notice per connection.
    void startIsSummedUpPerRule() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        MakeNotifier();
        notifier_->BeginStarting();
        for (int i = 1; i <= 9; ++i) {
            notifier_->Notify(Established(i), "m", false, i % 3 == 0 ? "b" : "a");
        }
        QTest::qWait(50);  // the capabilities are asked meanwhile
        QCOMPARE(client_->sent.size(), size_t{0});
        notifier_->EndStarting();
        QTRY_COMPARE(client_->sent.size(), size_t{2});
        QStringList bodies;
        for (const DesktopNotice& n : client_->sent) {
            bodies << n.body;
        }
        QVERIFY(bodies.contains(
            QStringLiteral("Rule &quot;a&quot; matched 6 connections that were open at start.")));
        QVERIFY(bodies.contains(
            QStringLiteral("Rule &quot;b&quot; matched 3 connections that were open at start.")));
        QVERIFY(popups_.empty());
        // Afterwards each match is its own notice again.
        notifier_->Notify(Established(20), "m", false, "a");
        QTRY_COMPARE(client_->sent.size(), size_t{3});
    }

    // A server that fails once is asked again after the back-off, not given up for good;
    // the program's notices are withdrawn when the notifier goes.
    void failedServerIsAskedAgainAndNoticesAreWithdrawn() {
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        MakeNotifier();
        notifier_->SetTimings(std::chrono::milliseconds(5000), std::chrono::milliseconds(200));
        notifier_->Notify(Established(1), "one", false, "r");
        QTRY_VERIFY(client_->AllAnswered() && client_->sent.size() == 1);
        client_->present = false;
        notifier_->Notify(Established(2), "two", false, "r");
        QTRY_COMPARE(popups_.size(), size_t{1});
        QVERIFY(notifier_->ServerKnownAbsent());
        client_->present = true;
        notifier_->Notify(Established(3), "three", false, "r");  // within the back-off
        QCOMPARE(popups_.size(), size_t{2});
        QTest::qWait(250);
        notifier_->Notify(Established(4), "four", false, "other");
        QTRY_VERIFY(client_->AllAnswered() && client_->sent.size() == 3);
        QCOMPARE(popups_.size(), size_t{2});
        FakeClient* client = client_;
        std::vector<uint32_t> withdrawn;
        notifier_->WithdrawAll();
        withdrawn = client->withdrawn;
        std::sort(withdrawn.begin(), withdrawn.end());
        QCOMPARE(withdrawn.size(), size_t{2});
    }

    // The real client: a server that answers too late is retried after the back-off, and
    // the notices are withdrawn (CloseNotification) when the notifier goes.
    void realClientRetriesASlowServerAndWithdraws() {
        if (!PrivateBus()) {
            QSKIP("needs a private session bus: run under dbus-run-session (ctest does)");
        }
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        ServerOnBus onBus(QStringLiteral("fake-server-slow"));
        QVERIFY(onBus.registered);
        FakeServer& server = onBus.server;
        notifier_ = std::make_unique<DesktopNotifier>();
        auto* client = new DBusNotificationClient(QDBusConnection::sessionBus());
        client->SetCallTimeout(300);
        notifier_->SetClient(client);
        notifier_->SetTimings(std::chrono::milliseconds(5000), std::chrono::milliseconds(500));
        popups_.clear();
        notifier_->SetPopup([this](const ConnectionEntry& e, const std::string& text) {
            popups_.emplace_back(e.id, text);
        });
        server.slow = true;
        notifier_->Notify(Established(1), "late", false, "r");
        QTRY_COMPARE_WITH_TIMEOUT(popups_.size(), size_t{1}, 3000);
        server.slow = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                notifier_->Notify(Established(2), "again", false, "r2");
                return server.notices.size() >= 2 &&
                       server.notices.back().body.contains(QStringLiteral("again"));
            }(),
            5000);
        const uint id = server.notices.back().id;
        notifier_.reset();
        QTRY_VERIFY(server.closed.contains(id));
    }

    void closeActionClosesThatConnection() {
        if (!PrivateBus()) {
            QSKIP("needs a private session bus: run under dbus-run-session (ctest does)");
        }
        if (!platform::HasRight(platform::Right::CloseConnections)) {
            QSKIP("closing a connection needs CAP_NET_ADMIN: run as root to check it");
        }
        Settings().vistrel.autoRefresh.Assign(0);
        Settings().general.notifyWith.Assign(DesktopNotifier::kDesktop);
        ServerOnBus onBus(QStringLiteral("fake-server2"));
        QVERIFY(onBus.registered);
        FakeServer& server = onBus.server;

        Pair target = Connect(AF_INET);
        Pair other = Connect(AF_INET);
        QVERIFY(target.server.Valid() && other.server.Valid());
        // The close is the system's: the page lists this process's real loopback sockets.
        OwnLoopbackTables tables;
        ConnectionManager manager(tables);
        CVistrelPage vistrel(nullptr, manager, TestConnectionLog());
        CConnectPage* page = vistrel.ConnectPage();
        QTRY_VERIFY_WITH_TIMEOUT(!page->SnapshotInFlight(), 60000);
        page->RuleSide().Notifier().SetClient(
            new DBusNotificationClient(QDBusConnection::sessionBus()));
        QSignalSpy raised(page, &CConnectPage::RaiseRequested);

        const IpAddress loopback = IpAddress::V4(127, 0, 0, 1);
        const EndpointKey key{loopback, LocalOf(target.client.Get()).port, loopback,
                              LocalOf(target.listener.Get()).port};
        ConnectionEntry* entry = manager.Find(ConnectionEntry::kTcp, key);
        QVERIFY(entry);
        const ConnectionEntry noticed = *entry;
        page->RuleSide().ShowNotice(noticed, "look");
        QTRY_COMPARE(server.notices.size(), 1);
        const uint id = server.notices[0].id;

        emit server.ActionInvoked(id, QStringLiteral("show"));
        QTRY_COMPARE(raised.count(), 1);
        QVERIFY(page->SelectedEntry() == entry);

        emit server.ActionInvoked(id, QStringLiteral("close"));
        // The target's end sees its connection aborted; the other pair still talks.
        QTRY_VERIFY_WITH_TIMEOUT(::send(target.client.Get(), "x", 1, MSG_NOSIGNAL) < 0, 5000);
        QCOMPARE(::send(other.client.Get(), "y", 1, MSG_NOSIGNAL), ssize_t{1});
        char byte = 0;
        QCOMPARE(::recv(other.server.Get(), &byte, 1, 0), ssize_t{1});
        QCOMPARE(byte, 'y');

        page->Refresh();
        emit server.ActionInvoked(id, QStringLiteral("close"));
        QTRY_COMPARE(server.notices.size(), 2);
        QCOMPARE(server.notices[1].replaces, id);
        QCOMPARE(server.notices[1].body, QStringLiteral("The connection is already closed."));
        QVERIFY(server.notices[1].actions.isEmpty());
    }
};

QTEST_MAIN(DesktopNotifyTest)
#include "DesktopNotifyTest.moc"
