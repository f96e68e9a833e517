/*
 * Checks the shell commands around the connection view: finding and starting system tools, opening
 * the settings file, the about box, the update dialog, the update controller talking to a local
 * HTTP server, help that cannot be opened, and the main window's command wiring. initTestCase
 * routes every ShellOpen message and URL open into messages_ and opened_, so tests assert on those
 * lists instead of on real windows or programs. init gives each test fresh in-memory settings and
 * empty lists. A test that replaces the open handler puts the recording one back before it ends,
 * because later tests depend on it.
 */
#include <QAction>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <memory>

#include "../platform/TestHttpServer.h"
#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "FakeOpener.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/update/CVersionChecker.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/CommandIds.h"
#include "gui/shell/CAboutDlg.h"
#include "gui/shell/HelpPages.h"
#include "gui/shell/QSettingsBackend.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/SystemTools.h"
#include "gui/update/CUpdateDlg.h"
#include "gui/update/UpdateController.h"

namespace {

// Records what would be shown instead of showing dialogs.
class RecordingUpdates : public UpdateController {
public:
    using UpdateController::UpdateController;
    // Each offer message in call order; updateAnswers checks how many there are and how the first
    // one starts.
    QStringList offers;
    // Each info text in call order; tests compare the whole list, so an extra or missing message
    // fails.
    QStringList infos;

protected:
    // Recording here instead of opening a dialog keeps the checks free of modal windows that would
    // block the test.
    void ShowOffer(const QString& message) override { offers << message; }
    void ShowInfo(const QString& text) override { infos << text; }
};

// Builds a full HTTP/1.0 200 reply whose XML carries the build twice, e.g. Document("3.1.1", "A. -
// B.") gives <Version>V3.1.1</Version><Build>3.1.1</Build> and the changes text unchanged.
std::string Document(const std::string& build, const std::string& changes) {
    return "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><VuvaVistrel><Version>V" + build +
           "</Version><Build>" + build + "</Build><Changes>" + changes + "</Changes></VuvaVistrel>";
}

// The text is captured by value, so the behaviour stays valid after the caller's string is gone;
// every connection gets the same bytes and the stop flag is ignored.
TestHttpServer::Behaviour Answer(std::string text) {
    return [text](int fd, const std::atomic<bool>&) { TestHttpServer::SendAll(fd, text); };
}

}  // namespace

// Tools, help, about, the update check and the main window's wiring of them.
class ShellCommandsTest : public QObject {
    Q_OBJECT

private:
    // Test home for the whole run; it must outlive every test because settings and the help path
    // resolve under it.
    QTemporaryDir home_;
    // Texts given to the ShellOpen message handler, cleared by init before each test.
    QStringList messages_;
    // URLs given to the ShellOpen open handler, cleared by init before each test.
    QList<QUrl> opened_;

private slots:
    // Installed once; the lambdas capture this, which stays valid because the test object lives
    // through every test.
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        ShellOpen::SetMessageHandler([this](const QString& text) { messages_ << text; });
        // Returning true reports the open as done, so no real program is started.
        ShellOpen::SetHandler([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }

    // A new MemorySettingsBackend per test keeps values assigned in one test, such as the update
    // address, out of the next.
    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        messages_.clear();
        opened_.clear();
    }

    // Expected launches are the program followed by its arguments; an empty list means nothing was
    // found.
    void toolsFindTheSystemsPrograms_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("terminalVariable");
        QTest::addColumn<QStringList>("monitor");
        QTest::addColumn<QStringList>("terminal");
        QTest::newRow("desktop monitor")
            << QStringList{"gnome-system-monitor", "xterm"} << ""
            << QStringList{"/bin/gnome-system-monitor"} << QStringList{"/bin/xterm"};
        // With no desktop monitor, the terminal runs a text monitor after -e, and htop is expected
        // although top is also installed.
        QTest::newRow("text monitor in a terminal")
            << QStringList{"xterm", "top", "htop"} << ""
            << QStringList{"/bin/xterm", "-e", "/bin/htop"} << QStringList{"/bin/xterm"};
        // This terminal takes the command after "--" instead of -e.
        QTest::newRow("gnome terminal runs after --")
            << QStringList{"gnome-terminal", "top"} << ""
            << QStringList{"/bin/gnome-terminal", "--", "/bin/top"}
            << QStringList{"/bin/gnome-terminal"};
        // The program named by TERMINAL is chosen over xterm; with no monitor program installed,
        // the monitor stays empty even though a terminal exists.
        QTest::newRow("the user's terminal first") << QStringList{"xterm", "kitty"} << "kitty"
                                                   << QStringList{} << QStringList{"/bin/kitty"};
        // $TERMINAL names a program; a command line in it finds nothing.
        QTest::newRow("no command line from the environment")
            << QStringList{"xterm"} << "xterm -e rm" << QStringList{} << QStringList{"/bin/xterm"};
        // With nothing installed, both lookups give nothing.
        QTest::newRow("nothing installed") << QStringList{} << "" << QStringList{} << QStringList{};
    }

    void toolsFindTheSystemsPrograms() {
        QFETCH(QStringList, installed);
        QFETCH(QString, terminalVariable);
        QFETCH(QStringList, monitor);
        QFETCH(QStringList, terminal);
        // A default QProcessEnvironment is empty, so the machine's own TERMINAL cannot change a
        // row's result.
        QProcessEnvironment environment;
        if (!terminalVariable.isEmpty()) {
            environment.insert(QStringLiteral("TERMINAL"), terminalVariable);
        }
        // The lookup answers "/bin/<name>" for listed names and an empty string for the rest,
        // which SystemTools treats as not found.
        SystemTools tools(
            [&](const QString& name) {
                return installed.contains(name) ? QStringLiteral("/bin/") + name : QString();
            },
            environment);
        // Flattening the optional launch lets one QCOMPARE check program and arguments together;
        // no launch compares as an empty list.
        auto asList = [](const std::optional<SystemTools::Launch>& launch) {
            return launch ? QStringList{launch->program} + launch->arguments : QStringList{};
        };
        QCOMPARE(asList(tools.Find(SystemTools::kSystemMonitor)), monitor);
        QCOMPARE(asList(tools.Find(SystemTools::kTerminal)), terminal);
    }

    // A tool not found is looked for again at the next use; one found is remembered, and a
    // start that then fails says so.
    void toolsRememberWhatTheyFound() {
        QTemporaryDir bin;
        const QString script = bin.filePath("xterm");
        const QString marker = bin.filePath("started");
        // Counts calls to the lookup, so the test can tell a fresh search from a remembered
        // result.
        int lookups = 0;
        bool installed = false;
        SystemTools tools([&](const QString& name) {
            ++lookups;
            return installed && name == QLatin1String("xterm") ? script : QString();
        });
        // Nothing is installed yet, so the start reports "Cannot find" through the message
        // handler.
        tools.Start(SystemTools::kTerminal, nullptr);
        QCOMPARE(messages_, QStringList{"Cannot find \"Terminal\"!"});
        const int firstLookups = lookups;

        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script creates the marker file, which proves the program was really started.
        file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        file.close();
        // Owner execute permission lets the start run the script directly.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        installed = true;
        tools.Start(SystemTools::kTerminal, nullptr);
        // More lookups than before shows that the earlier failure was not remembered.
        QVERIFY(lookups > firstLookups);
        // Starting is asynchronous, so the test polls for the marker for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        // A successful start adds no message.
        QCOMPARE(messages_.size(), 1);

        const int secondLookups = lookups;
        // Removing the script leaves the remembered path pointing at nothing.
        QVERIFY(QFile::remove(script));
        tools.Start(SystemTools::kTerminal, nullptr);
        // An unchanged lookup count proves the found path was reused rather than searched again.
        QCOMPARE(lookups, secondLookups);
        QCOMPARE(messages_.size(), 2);
        // The failed start names the remembered path in its message.
        QCOMPARE(messages_[1], QStringLiteral("Cannot start \"%1\"!").arg(script));
    }

    void settingsFileOpensInTheEditor() {
        const QString ini = home_.filePath("settings/test.ini");
        // A file-backed store is needed here, because the tool opens the store's file.
        Settings().SetBackend(std::make_unique<QSettingsBackend>(ini));
        SystemTools tools;
        tools.Start(SystemTools::kSettingsFile, nullptr);
        QCOMPARE(messages_, QStringList());
        // The file opens through ShellOpen as a local file URL, with no error message.
        QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(ini)});
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file already holds the Language key by the time it is checked.
        QVERIFY(file.readAll().contains("Language=English.rc"));
    }

    void aboutBoxShowsVersionLinksAndLicences() {
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Reri Vistrel"));
        // The label's text must carry the version.
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("version"))->text().contains("3.1.0"));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("c1187"))
                    ->text()
                    .contains(QString::number(QDate::currentDate().year())));
        const QString licences =
            about.findChild<QPlainTextEdit*>(QStringLiteral("licences"))->toPlainText();
        // QVERIFY2 reports the licence name that is missing from the text.
        for (const char* part :
             {"Qt 6", "TinyXML", "libcurl", "iso-codes", "CC0-1.0", "CC BY 4.0", "flag-icons",
              "MIT", "@ip-location-db/asn", "RouteViews", "June 2026"}) {
            QVERIFY2(licences.contains(QLatin1String(part)), part);
        }
        // The box wraps by itself: a sentence wrapped in the file runs on as one line, the
        // list's indented lines keep theirs.
        QVERIFY(licences.contains(
            QStringLiteral("ships these data files. Each keeps its own licence;")));
        // An indented list line keeps its line break before the next indented line.
        QVERIFY(licences.contains(QStringLiteral("Qt Multimedia)\n  The Qt Company")));
        // Emitting linkActivated acts like a click on the link; the dialog opens it through
        // ShellOpen, so it lands in opened_.
        emit about.findChild<QLabel*>(QStringLiteral("c1189"))
            ->linkActivated(CAboutDlg::WebAddress());
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("http://www.quorvane.example/"))});
    }

    // The server's texts reach the dialog as plain text; Download opens the address of the
    // setting with update=2.
    void updateDialogShowsPlainText() {
        CUpdateDlg dialog(CUpdateDlg::DownloadUrl(QStringLiteral("http://127.0.0.1:9/v.cgi")));
        // Markup and an entity must come back character for character from Message(), which shows
        // they were not read as rich text.
        const QString hostile = QStringLiteral("<b>bold</b> <img src=x onerror=alert(1)> &amp;");
        dialog.SetMessage(hostile);
        QCOMPARE(dialog.Message(), hostile);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Program Update"));
        // Clicking the button named c1196 opens the download address with update=2 appended and
        // accepts the dialog.
        dialog.findChild<QPushButton*>(QStringLiteral("c1196"))->click();
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/v.cgi?update=2"))});
        QCOMPARE(dialog.result(), int{QDialog::Accepted});
    }

    // Each row gives the server's raw reply, whether the check was asked for, the expected start
    // of the offer, and the one expected info text, if any.
    void updateAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("offer");  // start of the offered message, or empty
        QTest::addColumn<QString>("info");
        const QString newest = QStringLiteral("Reri Vistrel 3.1.0 is the newest version.");
        const QString notUnderstood = QStringLiteral(
            "The update server answered, but its answer was not understood. Please try again "
            "later.");
        // For the automatic row, the changes "A. - B." are expected as the lines "A." and "- B."
        // under the version heading.
        const QString newer = QString::fromStdString(Document("3.1.1", "A. - B."));
        QTest::newRow("newer, automatic") << newer << false
                                          << "A new version of Reri Vistrel is available.\n\n"
                                             "Version V3.1.1 brings these changes:\nA.\n- B."
                                          << "";
        // A check that was asked for is compared only up to the first line of the offer.
        QTest::newRow("newer, asked for")
            << newer << true << "A new version of Reri Vistrel is available."
            << "";
        // An automatic check that finds the same build shows nothing at all.
        QTest::newRow("same, automatic")
            << QString::fromStdString(Document("3.1.0", "x")) << false << ""
            << "";
        QTest::newRow("older, asked for")
            << QString::fromStdString(Document("10.0", "x")) << true << "" << newest;
        // The server answered each of these: the user hears that the answer was not
        // understood, not that there was none.
        QTest::newRow("malformed, asked for")
            << QStringLiteral("HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><VuvaVistrel>") << true
            << "" << notUnderstood;
        // A failed automatic check stays silent, while the same reply to a check that was asked
        // for gives notUnderstood.
        QTest::newRow("error page, automatic")
            << QStringLiteral("HTTP/1.0 404 Not Found\r\n\r\nnothing") << false << ""
            << "";
        QTest::newRow("error page, asked for")
            << QStringLiteral("HTTP/1.0 404 Not Found\r\n\r\nnothing") << true << ""
            << notUnderstood;
        QTest::newRow("garbage, asked for")
            << QStringLiteral("\x01\x02 no HTTP, no XML") << true << "" << notUnderstood;
    }

    void updateAnswers() {
        QFETCH(QString, answer);
        QFETCH(bool, manual);
        QFETCH(QString, offer);
        QFETCH(QString, info);
        // The server sends the row's reply on every connection.
        TestHttpServer server(Answer(answer.toStdString()));
        QVERIFY(server.Ok());
        Settings().general.updateUrl.Assign(server.Url());
        // Checks on and lastCheck at 0 make the scheduled check due at once.
        Settings().general.checkUpdates.Assign(1);
        Settings().general.lastCheck.Assign(0);
        QWidget window;
        RecordingUpdates updates(&window);
        // AnswerHandled marks the end of a check, so the test waits on it instead of on a fixed
        // delay.
        QSignalSpy handled(&updates, &UpdateController::AnswerHandled);
        if (manual) {
            updates.CheckNow();
        } else {
            updates.RunSchedule();
        }
        // Exactly one handled answer is expected within 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
        QCOMPARE(updates.offers.size(), offer.isEmpty() ? 0 : 1);
        if (!offer.isEmpty()) {
            QVERIFY2(updates.offers[0].startsWith(offer), qPrintable(updates.offers[0]));
        }
        QCOMPARE(updates.infos, info.isEmpty() ? QStringList() : QStringList{info});
        // The request names its kind in the query, id=1 when asked for and id=2 when scheduled;
        // the trailing space ties the match to the end of the request target.
        QVERIFY(server.LastRequest().find(manual ? "?id=1 " : "?id=2 ") != std::string::npos);
    }

    // "Check Updates Now" while a check runs says so, and the user then hears the outcome
    // of the running check; a server that never answers is given up after one deadline.
    void secondCheckSaysOneIsRunning() {
        // WaitForClose with 1500 holds the reply back, so the first check is still busy when the
        // second CheckNow arrives.
        TestHttpServer server([](int fd, const std::atomic<bool>& stop) {
            TestHttpServer::WaitForClose(fd, stop, 1500);
            TestHttpServer::SendAll(fd, Document("3.0", "x"));
        });
        QVERIFY(server.Ok());
        Settings().general.updateUrl.Assign(server.Url());
        QWidget window;
        RecordingUpdates updates(&window);
        QSignalSpy handled(&updates, &UpdateController::AnswerHandled);
        updates.CheckNow();
        QVERIFY(updates.Checker().Busy());
        // The second call only adds the "already running" info; it starts no request.
        updates.CheckNow();
        const QString running =
            QStringLiteral("An update check is already running. Its result is shown when it ends.");
        QCOMPARE(updates.infos, QStringList{running});
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
        QCOMPARE(updates.infos,
                 (QStringList{running, "Reri Vistrel 3.1.0 is the newest version."}));
        // One request in total shows the second call did not contact the server.
        QCOMPARE(server.Requests(), 1);
    }

    // Out of the box no update server is set: the check asks nobody and says where to set
    // one; the automatic check stays off.
    void noUpdateServerOutOfTheBox() {
        GeneralSettings& g = Settings().general;
        // Assigning the default leaves the update address empty.
        g.updateUrl.Assign(g.updateUrl.Default());
        QVERIFY(g.updateUrl.Get().empty());
        QWidget window;
        RecordingUpdates updates(&window);
        updates.CheckNow();
        // One info tells the user where to set the address: the UpdateUrl key in [General].
        QCOMPARE(updates.infos.size(), 1);
        QVERIFY2(updates.infos[0].contains(QStringLiteral("UpdateUrl")),
                 qPrintable(updates.infos[0]));
        QVERIFY(updates.infos[0].contains(QStringLiteral("[General]")));
        QVERIFY(!updates.Checker().Busy());
        g.checkUpdates.Assign(1);
        g.lastCheck.Assign(0);
        // Even with checks on and due, an empty address starts no check and no hourly timer.
        updates.RunSchedule();
        QVERIFY(!updates.Checker().Busy());
        QVERIFY(!updates.HourlyTimerActive());
    }

    void updateSchedule() {
        TestHttpServer server(Answer(Document("3.0", "x")));
        QVERIFY(server.Ok());
        GeneralSettings& g = Settings().general;
        g.updateUrl.Assign(server.Url());
        QWidget window;
        RecordingUpdates updates(&window);
        QSignalSpy handled(&updates, &UpdateController::AnswerHandled);

        g.checkUpdates.Assign(1);
        g.checkInterval.Assign(3);
        const auto now = static_cast<uint32_t>(std::time(nullptr));
        // One day ago is within the three-set interval, so the next RunSchedule must not check.
        g.lastCheck.Assign(now - 86400);  // within the interval
        updates.RunSchedule();
        QVERIFY(!updates.Checker().Busy());
        QVERIFY(!updates.HourlyTimerActive());
        QCOMPARE(updates.Checker().RequestKind(), 2u);

        g.lastCheck.Assign(0);
        // Clearing the changed flag first means Changed() afterwards proves RunSchedule stored the
        // new check time.
        g.lastCheck.ClearChanged();
        updates.RunSchedule();
        // A due check also starts the hourly timer.
        QVERIFY(updates.HourlyTimerActive());
        QVERIFY(g.lastCheck.Get() >= now);
        QVERIFY(g.lastCheck.Changed());
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
        QCOMPARE(server.Requests(), 1);
        QVERIFY(updates.offers.isEmpty() && updates.infos.isEmpty());

        // Turning checks off stops the hourly timer.
        g.checkUpdates.Assign(0);
        updates.RunSchedule();
        QVERIFY(!updates.HourlyTimerActive());
    }

    // F1 on a desktop where no program opens HTML pages: the opener starts, fails and says
    // why only on standard error. The user gets a message with the reason.
    void helpWithoutAProgramSaysWhy() {
        FakeOpener opener;
        // Clearing the handler sends the open down the real path, where the opener's failure is
        // reported.
        ShellOpen::SetHandler({});
        FakeSockets sockets;
        sockets.Connect();
        Settings().vistrel.autoRefresh.Assign(0);
        ConnectionManager manager(sockets);
        // The dialog runs over fake sockets with one connection, and auto refresh is off so no
        // timer fills the view during the test.
        CCorvantDlg dlg(manager, TestConnectionLog());
        dlg.Init();
        dlg.CommandAction(ID_HELP_CONTENTS)->trigger();
        // The failure arrives asynchronously after the opener exits, so the test polls for the
        // message.
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
        dlg.OnDestroy();
        const QString page = HelpPages::PathFor(HelpPages::kMainTopic);
        // The opener was called with the main help page's path.
        QVERIFY(opener.Calls().contains(page.toUtf8()));
        const QString text = messages_[0];
        QVERIFY2(text.contains(page) &&
                     text.contains(QString::fromStdString(Text(IDS_OPEN_NO_PROGRAM))) &&
                     text.contains(QStringLiteral("no method available")),
                 qPrintable(text));

        // An opener that reports another failure says that it failed.
        FakeOpener failing(4);
        // The link is opened directly, so only this call's outcome reaches the second message.
        ShellOpen::OpenOrReport(QUrl(QStringLiteral("http://www.quorvane.example/")), nullptr,
                                QStringLiteral("the support page"));
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 2, 10000);
        QVERIFY2(messages_[1].contains(QString::fromStdString(Text(IDS_OPEN_FAILED))),
                 qPrintable(messages_[1]));
        QVERIFY(messages_[1].contains(QStringLiteral("the support page")));
        // Puts the recording handler back so later tests still capture opens instead of launching
        // programs.
        ShellOpen::SetHandler([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }

    // Every command of the menus, tray and tool bar that this work covers can act.
    void mainWindowCommandsAreWired() {
        FakeSockets sockets;
        sockets.Connect();
        Settings().vistrel.autoRefresh.Assign(0);
        ConnectionManager manager(sockets);
        CCorvantDlg dlg(manager, TestConnectionLog());
        dlg.Init();
        // Each command must have an action and that action must be enabled; QVERIFY2 names the
        // failing command id.
        for (int command : {ID_TOOLS_SYSTEM_MONITOR, ID_TOOLS_TERMINAL, ID_TOOLS_SETTINGS_FILE,
                            ID_REFRESH, ID_TOPMOST, ID_LANGUAGE, ID_OPTIONS, ID_HELP_CONTENTS,
                            ID_SUPPORT, ID_CHECK_UPDATES, ID_APP_ABOUT, ID_APP_EXIT}) {
            QVERIFY2(dlg.CommandAction(command), qPrintable(QString::number(command)));
            QVERIFY2(dlg.CommandAction(command)->isEnabled(), qPrintable(QString::number(command)));
        }
        for (int command : {CQuorToolBar::kOptions, CQuorToolBar::kHelp, CQuorToolBar::kRefresh}) {
            QVERIFY(dlg.ToolBar()->Action(command)->isEnabled());
        }
        // With the recording handler in place, help opens the local help index and shows no
        // message.
        dlg.CommandAction(ID_HELP_CONTENTS)->trigger();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(opened_.size(), 1);
        QVERIFY(opened_[0].toLocalFile().endsWith(QStringLiteral("/help/index.html")));
        // The support command opens the support address as the last URL.
        dlg.CommandAction(ID_SUPPORT)->trigger();
        QCOMPARE(opened_.last(), QUrl(QStringLiteral("http://www.quorvane.example/support/")));
        dlg.OnDestroy();
    }
};

QTEST_MAIN(ShellCommandsTest)
#include "ShellCommandsTest.moc"
