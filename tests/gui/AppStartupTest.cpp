/*
 * Exercises the GUI application's start-up and shutdown. A RecordingApp, built on an in-memory
 * settings backend and fake sockets, starts in this process. Its message boxes go into a list, and
 * its trace file is parsed into "location|message" lines that InOrder checks against expected
 * sequences. For the missing country file, this same binary is copied to a bare folder and rerun
 * as a child; main dispatches that child mode on "--country-child". The signal case starts three
 * copies of the real program, each with its own config folder. main points the XDG folders at a
 * temporary home before either mode runs.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <memory>

#include "../support/FakeSockets.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/app/CCorvantApp.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/app/CVistrelPage.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/CommandIds.h"

namespace {

// The application with its message boxes recorded instead of shown.
class RecordingApp : public CCorvantApp {
public:
    using CCorvantApp::CCorvantApp;
    // One "caption|text" entry per ShowError call, in call order.
    QStringList errors;

protected:
    // Recording instead of showing a dialog lets the failure cases run without anyone clicking.
    void ShowError(const QString& caption, const QString& text) override {
        errors << caption + "|" + text;
    }
};

// Tracing is switched on to tracePath so the test can read the start-up steps afterwards;
// English.rc serves as both default and chosen language. The caller owns the result until it is
// moved into an app.
std::unique_ptr<MemorySettingsBackend> Backend(const QString& tracePath) {
    auto backend = std::make_unique<MemorySettingsBackend>();
    backend->WriteInt("General", "Log.Enabled", 1);
    backend->WriteText("General", "Log.Path", tracePath.toStdString());
    backend->WriteText("General", "LanguageDefault", "English.rc");
    backend->WriteText("General", "Language", "English.rc");
    backend->WriteInt("General", "Country", 1);
    return backend;
}

// The messages of the trace file, each as "location|message".
QStringList TraceLines(const QString& path) {
    QFile file(path);
    // A trace that was never written yields an empty list, so InOrder then reports the first
    // expected line as missing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // The trace writer pads the location to 36 columns and adds one space, so characters 0–35
        // are the trimmed location and the message starts at index 37; Text mode has already
        // dropped any '\r'.
        lines << line.left(36).trimmed() + "|" + line.mid(37);
    }
    return lines;
}

// True when `expected` appears in `lines` in this order (other lines may come between).
bool InOrder(const QStringList& lines, const QStringList& expected, QString* missing) {
    // at only moves forward, past each match. This enforces the order and stops one trace line
    // from matching twice. Example: lines [a, x, b] with expected [a, b] matches a at 0 and b at
    // 2, giving true; expected [b, a] matches b at 2, then finds no a after it, so it sets
    // *missing to "a".
    qsizetype at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && lines[at] != want) {
            ++at;
        }
        // *missing is written only on failure, but the caller must always pass a valid pointer.
        if (at == lines.size()) {
            *missing = want;
            return false;
        }
        ++at;
    }
    return true;
}

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* action : actions) {
        // Separators become "|", so a compared list shows where the menu or toolbar is split.
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return texts;
}

// Child mode: a start-up without the country codes file, reporting what it showed.
int RunCountryChild(int argc, char** argv) {
    // argv[2] is the trace path passed by missingCountryFile; main has already checked that argc >
    // 2.
    QApplication app(argc, argv);
    RecordingApp corvant(Backend(QString::fromLocal8Bit(argv[2])), FakeSockets::WithConnection());
    const bool started = corvant.InitInstance();
    // The parent reads these stdout lines: "started=0/1", then one "error=caption|text" per
    // recorded box.
    std::printf("started=%d\n", started ? 1 : 0);
    for (const QString& error : corvant.errors) {
        std::printf("error=%s\n", error.toUtf8().constData());
    }
    if (corvant.MainWindow()) {
        // Runs the window's shutdown path, as the in-process test does, before the child ends.
        corvant.MainWindow()->OnDestroy();
    }
    // Flushed so the lines reach the pipe the parent reads.
    std::fflush(stdout);
    return 0;
}

}  // namespace

class AppStartupTest : public QObject {
    Q_OBJECT

private slots:
    // Start-up and shutdown in their order with their trace texts; the main window's
    // bars, tabs and status bar with the language texts; settings saved at the end.
    void startupOrderAndShutdown() {
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace.log");
        auto backend = Backend(trace);
        // Stored as left, top, right, bottom first: 900-100 and 720-120 give the 800×600 geometry
        // checked below.
        backend->WriteText("Dialog Positions", "MainDlg", "100,120,900,720,1,0");
        // Kept so the stored values can be read after the backend is moved into the app.
        MemorySettingsBackend* store = backend.get();
        RecordingApp app(std::move(backend), FakeSockets::WithConnection());
        QVERIFY(app.InitInstance());
        QCOMPARE(app.errors, QStringList());
        CCorvantDlg* dlg = app.MainWindow();
        QVERIFY(dlg);

        QCOMPARE(dlg->windowTitle(), QString("Reri Vistrel 3.1"));
        QStringList menus;
        for (QAction* menu : dlg->menuBar()->actions()) {
            menus << menu->text();
        }
        QCOMPARE(menus, QStringList({"&File", "&Tools", "&View", "&Help"}));
        const QStringList fileMenu = ActionTexts(dlg->menuBar()->actions()[0]->menu()->actions());
        QCOMPARE(fileMenu, QStringList({"&Save Report...", "|", "E&xit"}));
        // dlg->CommandAction looks up actions by the command ids, not by their texts.
        QCOMPARE(dlg->CommandAction(ID_REFRESH)->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(dlg->CommandAction(ID_SAVE_REPORT)->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_S));
        QVERIFY(dlg->CommandAction(ID_REFRESH)->isEnabled());
        QVERIFY(dlg->CommandAction(ID_OPTIONS)->isEnabled());
        // Two separators in a row are expected between "&Monitor on/off" and "&Options".
        QCOMPARE(ActionTexts(dlg->ToolBar()->actions()),
                 QStringList({"&Save report to file", "|", "&Refresh", "&Close connection",
                              "&Add to rules", "&Hide connection", "&Monitor on/off", "|", "|",
                              "&Options", "&Help"}));
        QCOMPARE(dlg->ToolBar()->Action(CQuorToolBar::kRefresh)->toolTip(), QString("Refresh"));
        QTabWidget* tabs = dlg->VistrelPage()->Tabs();
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i) {
            captions << tabs->tabText(i);
        }
        QCOMPARE(captions,
                 QStringList({" Connections ", " Statistics ", " Monitor ", " Log Manager "}));
        QVERIFY(dlg->VistrelPage()->PaneText(0).startsWith("TCP: "));
        QCOMPARE(dlg->geometry(), QRect(100, 120, 800, 600));

        // Called directly so the shutdown steps are traced and the settings saved before the trace
        // and store are read.
        dlg->OnDestroy();
        const QStringList lines = TraceLines(trace);
        const QString app0 = "CCorvantApp::InitInstance|";
        const QString dlg0 = "CCorvantDlg::OnInitDialog|";
        const QString page0 = "CVistrelPage::OnInitDialog|";
        const QString conn0 = "CConnectPage::OnInitDialog|";
        const QString end0 = "CCorvantDlg::OnDestroy|";
        QString missing;
        // On failure, the message names the first expected line not found after its predecessor,
        // followed by the whole trace.
        QVERIFY2(InOrder(lines,
                         {app0 + "Loading settings...",
                          app0 + "Setup UI...",
                          app0 + "Load language...",
                          app0 + "Load country database...",
                          app0 + "  country.LoadCountryCodes",
                          app0 + "  country.LoadCountryDatabase",
                          app0 + "Create UI form...",
                          dlg0 + "Run hostname resolver thread.",
                          dlg0 + "Init system tray.",
                          dlg0 + "Init commands.",
                          dlg0 + "Setup dialog positions.",
                          dlg0 + "Init dialog bars.",
                          dlg0 + "Init dialog pages.",
                          page0 + "# Prepare form",
                          page0 + "  Create vistrel tabs...",
                          conn0 + "# Prepare connection form",
                          conn0 + "  register resolver",
                          conn0 + "  init connect manager",
                          conn0 + "  refresh",
                          conn0 + "  refresh done",
                          conn0 + "# Done.",
                          page0 + "# Done.",
                          dlg0 + "Start translator...",
                          dlg0 + "  OK",
                          dlg0 + "RepositionBars",
                          dlg0 + "Done.",
                          end0 + "Save settings...",
                          end0 + "Aborting Resolver...",
                          end0 + "  Done!"},
                         &missing),
                 qPrintable("missing or out of order: " + missing + "\n" + lines.join('\n')));
        // Backend() never writes clrNew, so its presence shows the shutdown saved the colour
        // defaults.
        QVERIFY(store->Contains("General", "clrNew"));
        // The "Wave File" default set during the start counts as changed and was saved.
        const auto wave = store->ReadText("General", "Wave File");
        QVERIFY(wave && QString::fromStdString(*wave).endsWith("beep.wav"));
        // The window was not moved, so the saved position matches the stored one.
        QCOMPARE(*store->ReadText("Dialog Positions", "MainDlg"),
                 std::string("100,120,900,720,1,0"));
        QVERIFY(store->Contains("Vistrel", "Columns width"));
        QVERIFY(store->Contains("Vistrel", "SplitterPos"));
    }

    // Without the default language file the program ends with its message.
    void missingLanguageFile() {
        QTemporaryDir dir;
        auto backend = Backend(dir.filePath("trace.log"));
        // Only the default language points at a missing file; "Language" stays English.rc.
        backend->WriteText("General", "LanguageDefault", "Missing.rc");
        RecordingApp app(std::move(backend), FakeSockets::WithConnection());
        QVERIFY(!app.InitInstance());
        QCOMPARE(app.errors,
                 QStringList({"Vistrel Agent|Can't load language library, please reinstall the "
                              "program!"}));
        QVERIFY(!app.MainWindow());
        // Settings() outlives this case, so the default is put back for the cases that run after
        // it.
        Settings().general.languageDefault.Assign("English.rc");
    }

    // A program folder without the country codes file: the start-up shows the
    // exception's message, traces it and goes on.
    void missingCountryFile() {
        QTemporaryDir dir;
        // The copied binary runs from a folder that holds only Language/English.rc, so the
        // start-up finds no country codes file there.
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin + "/Language"));
        const QString self = bin + "/gui_AppStartupTest";
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
        QVERIFY(
            QFile::copy(RV_SOURCE_DIR "/data/Language/English.rc", bin + "/Language/English.rc"));
        const QString trace = dir.filePath("trace.log");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display; the XDG folders keep the child inside the
        // temporary directory.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        child.setProcessEnvironment(env);
        // The first argument selects the child mode in main; the second is the trace path.
        child.start(self, {"--country-child", trace});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(out.contains("started=1"), qPrintable(out));
        // The expected text is loaded from the same English.rc the child got, so the check holds
        // whatever the wording.
        LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc");
        const QString message = QString::fromStdString(Text(IDS_ERR_COUNTRY_FILE));
        QVERIFY2(out.contains("error=Reri Vistrel 3.1|" + message), qPrintable(out));
        const QStringList lines = TraceLines(trace);
        QString missing;
        const QString app0 = "CCorvantApp::InitInstance|";
        QVERIFY2(InOrder(lines,
                         {app0 + "Load country database...", app0 + "  country.Exception: 0",
                          app0 + "Create UI form...", "CCorvantDlg::OnInitDialog|Done."},
                         &missing),
                 qPrintable(missing + "\n" + lines.join('\n')));
        // The exception came before the codes were loaded, so that step never reached the trace.
        QVERIFY(!lines.contains(app0 + "  country.LoadCountryCodes"));
    }

    // The real program: three copies run side by side; SIGTERM, SIGINT and SIGHUP end
    // each through the normal shutdown with exit code 0.
    void signalsEndTheProgram() {
        QTemporaryDir dir;
        // QProcess is a QObject and cannot be copied or moved, so it is held by pointer to let
        // Copy live in a vector.
        struct Copy {
            QString trace;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Copy> copies;
        for (int i = 0; i < 3; ++i) {
            // Each copy gets its own config folder and trace; the data folder is shared.
            const QString config = dir.filePath(QString("config%1").arg(i));
            QVERIFY(QDir().mkpath(config + "/Quorvane"));
            Copy copy;
            copy.trace = dir.filePath(QString("trace%1.log").arg(i));
            QFile ini(config + "/Quorvane/Reri Vistrel.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // "%General" is how QSettings' INI format writes the group named General.
            ini.write("[%General]\nLog.Enabled=1\nLog.Path=" + copy.trace.toUtf8() + "\n");
            ini.close();
            copy.process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("XDG_CONFIG_HOME", config);
            env.insert("XDG_DATA_HOME", dir.filePath("data"));
            copy.process->setProcessEnvironment(env);
            // RV_BIN_DIR comes from the build; no arguments are passed, so the program starts
            // normally.
            copy.process->start(RV_BIN_DIR "/reri-vistrel", QStringList());
            QVERIFY(copy.process->waitForStarted(10000));
            copies.push_back(std::move(copy));
        }
        for (const Copy& copy : copies) {
            // Waiting until each dialog has finished its initialisation means every signal reaches
            // a fully started program.
            QTRY_VERIFY_WITH_TIMEOUT(
                TraceLines(copy.trace).contains("CCorvantDlg::OnInitDialog|Done."), 30000);
        }
        ::kill(static_cast<pid_t>(copies[0].process->processId()), SIGTERM);
        ::kill(static_cast<pid_t>(copies[1].process->processId()), SIGINT);
        // The terminal that started it went away.
        ::kill(static_cast<pid_t>(copies[2].process->processId()), SIGHUP);
        // Each signal must lead to a normal exit with code 0, after the traced save of the
        // shutdown.
        for (const Copy& copy : copies) {
            QVERIFY(copy.process->waitForFinished(20000));
            QCOMPARE(copy.process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(copy.process->exitCode(), 0);
            const QStringList lines = TraceLines(copy.trace);
            QVERIFY(lines.contains("CCorvantDlg::OnDestroy|Save settings..."));
            QVERIFY(lines.contains("CCorvantDlg::OnDestroy|  Done!"));
        }
        QFile ini(dir.filePath("config0/Quorvane/Reri Vistrel.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray saved = ini.readAll();
        QVERIFY(saved.contains("MainDlg"));
        // QSettings' INI format percent-encodes the space in the "Columns width" key.
        QVERIFY(saved.contains("Columns%20width"));
    }
};

int main(int argc, char** argv) {
    // Nothing of the real user's folders is touched.
    QTemporaryDir home;
    // Set before QApplication exists and before any child starts, so neither mode touches the real
    // user's folders.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    // argc > 2 guarantees that argv[2], the trace path, exists for the child.
    if (argc > 2 && qstrcmp(argv[1], "--country-child") == 0) {
        return RunCountryChild(argc, argv);
    }
    QApplication app(argc, argv);
    AppStartupTest test;
    // qExec runs the private slots in declaration order, each in this one process.
    return QTest::qExec(&test, argc, argv);
}

#include "AppStartupTest.moc"
