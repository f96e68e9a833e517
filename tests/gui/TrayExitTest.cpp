// Exit and the termination signals with a tray present and the notification popup showing:
// the application runs as a child of this test on a virtual X display (Xvfb), with a tray
// host on a private session bus (a StatusNotifierWatcher served by this test, where Qt's
// tray icon registers itself), and must end whatever windows are open, saving its settings.
#include <unistd.h>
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
#include <memory>

#include "gui/app/CCorvantApp.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/rules/CNotifyPage.h"

namespace {

// Modes of the child.
constexpr const char* kChildFlag = "--app-child";

// The application as the program runs it (CCorvantApp::Run), plus what the test needs:
// once the tray is up, a notification is shown and "ready ..." printed; then, by mode, the
// File menu's or the tray menu's Exit is chosen, a modal box is opened, or the shutdown
// is made to hang. Prints "ended N" with Run's result.
int RunAppChild(int argc, char** argv) {
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QApplication app(argc, argv);
    CCorvantApp corvant;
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
            QTimer::singleShot(300, dlg, [dlg] { dlg->CommandAction(57665)->trigger(); });
        } else if (mode == "tray-exit") {
            QTimer::singleShot(300, dlg, [dlg] { dlg->CommandAction(-57665)->trigger(); });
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

    // Starts the child with the tray host and the display; `hidden`: "Hide" and "Minimize"
    // on, so the window goes to the tray at once.
    std::unique_ptr<Child> Start(const QString& mode, bool hidden) {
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
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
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

    // The child up with its tray item registered and the popup showing (and, for the
    // hidden modes, the window in the tray).
    void ExpectReady(Child& child, bool hidden) {
        const int registered = static_cast<int>(watcher_.items.size());
        QTRY_VERIFY2_WITH_TIMEOUT(
            child.Printed("ready "),
            qPrintable(QString::fromUtf8(child.output + child.process->readAllStandardError())),
            60000);
        QVERIFY2(child.output.contains("ready tray=1 popup=1"), child.output.constData());
        QVERIFY2(child.output.contains(hidden ? "window=0" : "window=1"), child.output.constData());
        // The tray is a real one: the item registered with the host.
        QTRY_VERIFY_WITH_TIMEOUT(watcher_.items.size() > registered, 10000);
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
    }

    void cleanupTestCase() {
        if (connection_) {
            QDBusConnection::disconnectFromBus("rv-tray-host");
            connection_.reset();
        }
        for (QProcess* helper : {&display_, &bus_}) {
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
        QTest::newRow("File > Exit, window shown") << "file-exit" << false;
        QTest::newRow("tray Exit, window in the tray") << "tray-exit" << true;
    }

    void exitCommandEndsTheProgram() {
        QFETCH(QString, mode);
        QFETCH(bool, hidden);
        auto child = Start(mode, hidden);
        ExpectReady(*child, hidden);
        QVERIFY2(Ended(*child, 20000), child->output.constData());
        ExpectCleanEnd(*child);
    }

    // SIGTERM, SIGINT and SIGHUP end the program with the popup showing: the window
    // shown, in the tray, or with a modal box open.
    void terminationSignalsEndTheProgram_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM, window in the tray") << "hidden-signal" << true << SIGTERM;
        QTest::newRow("SIGTERM, window shown") << "signal" << false << SIGTERM;
        QTest::newRow("SIGINT") << "signal" << false << SIGINT;
        QTest::newRow("SIGHUP") << "signal" << false << SIGHUP;
        QTest::newRow("SIGTERM, modal box open") << "modal-signal" << false << SIGTERM;
    }

    void terminationSignalsEndTheProgram() {
        QFETCH(QString, mode);
        QFETCH(bool, hidden);
        QFETCH(int, signalNumber);
        auto child = Start(mode, hidden);
        ExpectReady(*child, hidden);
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
        auto child = Start("hung-shutdown", false);
        ExpectReady(*child, false);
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
    QApplication app(argc, argv);
    TrayExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayExitTest.moc"
