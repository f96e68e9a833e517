// Exit and the termination signals with a tray present and the notification popup showing:
// the application runs as a child of this test on a virtual X display (Xvfb) with a tray
// host, and must end whatever windows are open, saving its settings. Two kinds of host:
// an XEmbed system tray (a child of this test owns the display's tray selection and takes
// in the icon windows that ask to dock, as the panels of many desktops do; Qt's icon is then
// a top-level window of its own) and a StatusNotifier host on a private session bus (served
// by this test, where Qt's icon registers itself).
#include <unistd.h>
#include <xcb/xcb.h>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../support/FakeSockets.h"
#include "gui/app/CCorvantApp.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/controls/CommandIds.h"
#include "gui/rules/CNotifyPage.h"

namespace {

// Modes of the child.
constexpr const char* kChildFlag = "--app-child";
constexpr const char* kXembedHostFlag = "--xembed-host";

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// An XEmbed system tray on $DISPLAY: owns "_NET_SYSTEM_TRAY_S<n>", tells the clients so
// (MANAGER), and reparents every icon window that asks to dock into its own window. Prints
// "host ready", then "docked" for each icon; runs until killed.
int RunXembedHost() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xembed host: no display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    xcb_screen_t* screen = it.data;
    const xcb_window_t host = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, screen->root, 0, 0, 200, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, host);
    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    const xcb_atom_t selection = Atom(c, selectionName.c_str());
    const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = Atom(c, "MANAGER");
    xcb_set_selection_owner(c, host, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = host;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    xcb_flush(c);
    std::printf("host ready\n");
    std::fflush(stdout);
    int x = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // SYSTEM_TRAY_REQUEST_DOCK (0) with the icon's window.
            if (message->type == opcode && message->data.data32[1] == 0) {
                const xcb_window_t icon = message->data.data32[2];
                xcb_reparent_window(c, icon, host, static_cast<int16_t>(x), 0);
                xcb_map_window(c, icon);
                xcb_flush(c);
                x += 24;
                std::printf("docked\n");
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    return 0;
}

// The application as the program runs it (CCorvantApp::Run), plus what the test needs:
// once the tray is up, a notification is shown and "ready ..." printed; then, by mode, the
// File menu's or the tray menu's Exit is chosen, a modal box is opened, or the shutdown
// is made to hang. Prints "ended N" with Run's result.
int RunAppChild(int argc, char** argv) {
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QApplication app(argc, argv);
    CCorvantApp corvant(nullptr, FakeSockets::WithConnection());
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&corvant, poll, mode] {
        CCorvantDlg* dlg = corvant.MainWindow();
        if (dlg == nullptr || !dlg->TrayUsable()) {
            return;
        }
        // With "Hide" and "Minimize" the window goes to the tray first.
        if (mode == "hidden-signal" || mode == "tray-exit") {
            if (dlg->isVisible() || dlg->IsShown()) {
                return;
            }
        }
        poll->stop();
        ConnectionEntry entry;
        entry.id = 1;
        entry.processName = "child";
        CNotifyPage* popup = CNotifyPage::Instance();
        popup->AddMessage(entry, "a notice");
        std::printf("ready tray=%d popup=%d window=%d available=%d\n", dlg->TrayUsable() ? 1 : 0,
                    popup->isVisible() ? 1 : 0, dlg->isVisible() ? 1 : 0,
                    QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
        std::fflush(stdout);
        if (mode == "file-exit") {
            QTimer::singleShot(300, dlg, [dlg] { dlg->CommandAction(ID_APP_EXIT)->trigger(); });
        } else if (mode == "tray-exit") {
            QTimer::singleShot(300, dlg, [dlg] { dlg->CommandAction(-ID_APP_EXIT)->trigger(); });
        } else if (mode == "modal-signal") {
            QTimer::singleShot(0, dlg, [dlg] {
                QMessageBox box(QMessageBox::Information, "modal", "a modal box", QMessageBox::Ok,
                                dlg);
                QTimer::singleShot(100, [] {
                    std::printf("modal open\n");
                    std::fflush(stdout);
                });
                box.exec();
            });
        } else if (mode == "hung-shutdown") {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
                std::printf("shutting down\n");
                std::fflush(stdout);
                // A shutdown that hangs (a name lookup that does not return, say).
                for (int i = 0; i < 600; ++i) {
                    ::usleep(100000);
                }
            });
        }
    });
    poll->start(50);
    const int result = corvant.Run();
    std::printf("ended %d\n", result);
    std::fflush(stdout);
    return result;
}

}  // namespace

// The tray host: what a desktop's panel offers on the session bus. Qt's tray icon asks it
// whether a host is there and registers its item with it.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

public:
    QStringList items;
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList Items() const { return items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        items << service;
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

class TrayExitTest : public QObject {
    Q_OBJECT

private:
    QProcess bus_;
    QProcess display_;
    QProcess xembedHost_;
    QByteArray hostOutput_;
    QString busAddress_;
    QString displayName_;
    std::unique_ptr<QDBusConnection> connection_;
    FakeStatusNotifierWatcher watcher_;

    // The first line a helper prints, waited for with the event loop running.
    static QString FirstLine(QProcess& process, int timeoutMs) {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains('\n') && timer.elapsed() < timeoutMs &&
               process.state() != QProcess::NotRunning) {
            QTest::qWait(20);
            out += process.readAllStandardOutput();
        }
        return QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    }

    struct Child {
        QTemporaryDir dir;
        QString trace;
        std::unique_ptr<QProcess> process;
        QByteArray output;

        bool Printed(const QByteArray& text) {
            output += process->readAllStandardOutput();
            return output.contains(text);
        }
        QByteArray Settings() const {
            QFile ini(dir.filePath("config/Quorvane/Reri Vistrel.ini"));
            return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        }
        QByteArray Trace() const {
            QFile file(trace);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
    };

    int Docked() {
        hostOutput_ += xembedHost_.readAllStandardOutput();
        return static_cast<int>(hostOutput_.count("docked"));
    }

    // Starts the child on the display with the tray host of that kind ("xembed", "sni");
    // `hidden`: "Hide" and "Minimize" on, so the window goes to the tray at once.
    std::unique_ptr<Child> Start(const QString& mode, bool hidden, const QString& host) {
        auto child = std::make_unique<Child>();
        const QString config = child->dir.filePath("config");
        QDir().mkpath(config + "/Quorvane");
        QDir().mkpath(child->dir.filePath("runtime"));
        QFile(child->dir.filePath("runtime"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        child->trace = child->dir.filePath("trace.log");
        QFile ini(config + "/Quorvane/Reri Vistrel.ini");
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write("[%General]\nLog.Enabled=1\nLog.Path=" + child->trace.toUtf8() +
                      "\nCheckUpdates=0\nHide=" + (hidden ? "1" : "0") +
                      "\nMinimize=" + (hidden ? "1" : "0") + "\n");
            ini.close();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("QT_QPA_PLATFORMTHEME");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", displayName_);
        // Without a StatusNotifier host Qt docks its icon with the XEmbed tray.
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   host == "sni" ? busAddress_ : QStringLiteral("unix:path=/nonexistent/bus"));
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", child->dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", child->dir.filePath("runtime"));
        child->process = std::make_unique<QProcess>();
        child->process->setProcessEnvironment(env);
        child->process->setProcessChannelMode(QProcess::SeparateChannels);
        child->process->start(QCoreApplication::applicationFilePath(),
                              {QString::fromLatin1(kChildFlag), mode});
        return child;
    }

    // Waits for the child to end, with the event loop running (the tray host answers it).
    static bool Ended(Child& child, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (child.process->state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
            QTest::qWait(50);
            child.Printed(QByteArray());
        }
        child.Printed(QByteArray());
        return child.process->state() == QProcess::NotRunning;
    }

    // The child up with its tray icon with the host and the popup showing (and, for the
    // hidden modes, the window in the tray).
    void ExpectReady(Child& child, bool hidden, const QString& host, int docked) {
        const int registered = static_cast<int>(watcher_.items.size());
        QTRY_VERIFY2_WITH_TIMEOUT(
            child.Printed("ready "),
            qPrintable(QString::fromUtf8(child.output + child.process->readAllStandardError())),
            60000);
        QVERIFY2(child.output.contains("ready tray=1 popup=1"), child.output.constData());
        QVERIFY2(child.output.contains(hidden ? "window=0" : "window=1"), child.output.constData());
        // The tray is a real one: the icon docked with the host, or registered with it.
        if (host == "sni") {
            QTRY_VERIFY_WITH_TIMEOUT(watcher_.items.size() > registered, 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(Docked() > docked, 10000);
        }
    }

    // The normal shutdown ran and wrote the settings.
    static void ExpectCleanEnd(Child& child) {
        QCOMPARE(child.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process->exitCode(), 0);
        QVERIFY2(child.output.contains("ended 0"), child.output.constData());
        const QByteArray trace = child.Trace();
        QVERIFY2(trace.contains("Save settings...") && trace.contains("  Done!"),
                 trace.constData());
        const QByteArray settings = child.Settings();
        QVERIFY2(settings.contains("MainDlg") && settings.contains("Columns%20width"),
                 settings.constData());
    }

private slots:
    void initTestCase() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        // scripts/setup installs both (packages.txt): a missing one is a broken setup.
        QVERIFY2(!xvfb.isEmpty() && !daemon.isEmpty(),
                 "Xvfb and dbus-daemon are needed (packages xvfb and dbus-daemon)");
        bus_.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus_.waitForStarted(10000));
        busAddress_ = FirstLine(bus_, 10000);
        QVERIFY2(!busAddress_.isEmpty(), bus_.readAllStandardError().constData());
        display_.start(xvfb,
                       {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        QVERIFY(display_.waitForStarted(10000));
        const QString number = FirstLine(display_, 20000);
        QVERIFY2(!number.isEmpty(), display_.readAllStandardError().constData());
        displayName_ = ":" + number;

        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress_, "rv-tray-host"));
        QVERIFY(connection_->isConnected());
        QVERIFY(connection_->registerObject("/StatusNotifierWatcher", &watcher_,
                                            QDBusConnection::ExportAllSlots |
                                                QDBusConnection::ExportAllSignals |
                                                QDBusConnection::ExportAllProperties));
        QVERIFY(connection_->registerService("org.kde.StatusNotifierWatcher"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", displayName_);
        xembedHost_.setProcessEnvironment(env);
        xembedHost_.start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(kXembedHostFlag)});
        QVERIFY(xembedHost_.waitForStarted(10000));
        QCOMPARE(FirstLine(xembedHost_, 10000), QString("host ready"));
    }

    void cleanupTestCase() {
        if (connection_) {
            QDBusConnection::disconnectFromBus("rv-tray-host");
            connection_.reset();
        }
        for (QProcess* helper : {&xembedHost_, &display_, &bus_}) {
            helper->terminate();
            if (!helper->waitForFinished(5000)) {
                helper->kill();
                helper->waitForFinished(5000);
            }
        }
    }

    // File > Exit and the tray menu's Exit end the program with the popup showing, the
    // window shown or hidden in the tray.
    void exitCommandEndsTheProgram_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("host");
        for (const char* host : {"xembed", "sni"}) {
            QTest::addRow("File > Exit, window shown, %s", host) << "file-exit" << false << host;
            QTest::addRow("tray Exit, window in the tray, %s", host) << "tray-exit" << true << host;
        }
    }

    void exitCommandEndsTheProgram() {
        QFETCH(QString, mode);
        QFETCH(bool, hidden);
        QFETCH(QString, host);
        const int docked = Docked();
        auto child = Start(mode, hidden, host);
        ExpectReady(*child, hidden, host, docked);
        QVERIFY2(Ended(*child, 20000), child->output.constData());
        ExpectCleanEnd(*child);
    }

    // SIGTERM, SIGINT and SIGHUP end the program with the popup showing: the window
    // shown, in the tray, or with a modal box open.
    void terminationSignalsEndTheProgram_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("host");
        for (const char* host : {"xembed", "sni"}) {
            QTest::addRow("SIGTERM, window in the tray, %s", host)
                << "hidden-signal" << true << SIGTERM << host;
            QTest::addRow("SIGTERM, window shown, %s", host)
                << "signal" << false << SIGTERM << host;
            QTest::addRow("SIGINT, %s", host) << "signal" << false << SIGINT << host;
            QTest::addRow("SIGHUP, %s", host) << "signal" << false << SIGHUP << host;
            QTest::addRow("SIGTERM, modal box open, %s", host)
                << "modal-signal" << false << SIGTERM << host;
        }
    }

    void terminationSignalsEndTheProgram() {
        QFETCH(QString, mode);
        QFETCH(bool, hidden);
        QFETCH(int, signalNumber);
        QFETCH(QString, host);
        const int docked = Docked();
        auto child = Start(mode, hidden, host);
        ExpectReady(*child, hidden, host, docked);
        if (mode == "modal-signal") {
            QTRY_VERIFY_WITH_TIMEOUT(child->Printed("modal open"), 10000);
        }
        ::kill(static_cast<pid_t>(child->process->processId()), signalNumber);
        QVERIFY2(Ended(*child, 20000), child->output.constData());
        ExpectCleanEnd(*child);
    }

    // A shutdown that hangs after the first SIGTERM: the second one ends the process at
    // once instead of being ignored.
    void secondSignalIsNotIgnored() {
        const int docked = Docked();
        auto child = Start("hung-shutdown", false, "xembed");
        ExpectReady(*child, false, "xembed", docked);
        const auto pid = static_cast<pid_t>(child->process->processId());
        ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(child->Printed("shutting down"), 20000);
        ::kill(pid, SIGTERM);
        QVERIFY2(Ended(*child, 5000), "the second SIGTERM was ignored");
        QCOMPARE(child->process->exitStatus(), QProcess::CrashExit);  // ended by the signal
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0) {
        return RunAppChild(argc, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], kXembedHostFlag) == 0) {
        return RunXembedHost();
    }
    QApplication app(argc, argv);
    TrayExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayExitTest.moc"
