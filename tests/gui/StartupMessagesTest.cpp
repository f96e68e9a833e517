// Start-up with language files that are no language files, and termination requests
// while a start-up message waits for the user.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "../support/FakeSockets.h"
#include "core/app/AppPaths.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/Translator.h"
#include "gui/app/CCorvantApp.h"
#include "gui/app/CCorvantDlg.h"

namespace {

// Stands in for the application so that error messages land in `errors` instead of being shown,
// which lets a test compare them after InitInstance returns.
class RecordingApp : public CCorvantApp {
public:
    using CCorvantApp::CCorvantApp;
    // Each entry is the caption and the text joined by "|", in the order ShowError was called.
    QStringList errors;

protected:
    void ShowError(const QString& caption, const QString& text) override {
        errors << caption + "|" + text;
    }
};

// This is the only error a failed default-language load may produce, in the caption|text form that
// RecordingApp records.
const QString kLanguageMessage =
    "Vistrel Agent|Can't load language library, please reinstall the program!";

// The settings value that names `file` from the program's language folder.
std::string FromLanguageFolder(const QString& file) {
    const QDir folder(QString::fromStdString(AppPaths::Instance().LanguageFolder()));
    // The temporary file lies outside the language folder, so the relative path can start with
    // ".." steps that lead back out of it.
    return folder.relativeFilePath(file).toStdString();
}

// Returns the first half of the shipped English language file, so entries near its end are missing
// and one entry may be cut off mid-line. A source file that cannot be opened gives an empty array,
// which then tests the same case as the "empty" row.
QByteArray EnglishCutShort() {
    QFile file(RV_SOURCE_DIR "/data/Language/English.rc");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = file.readAll();
    // For a 1000-byte file, left(500) keeps bytes 0 to 499.
    return all.left(all.size() / 2);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Succeeds only when the file opens and every byte is written. An empty array counts as fully
    // written because write returns 0.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString ReadFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty string, so a contains() check simply fails and
    // the polling loop tries again.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class StartupMessagesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function. It restores both language settings and clears the loaded text
    // table, so the next test starts from English again.
    void cleanup() {
        Settings().general.languageDefault.Assign("English.rc");
        Settings().general.language.Assign("English.rc");
        ClearLanguageTable();
    }

    void badDefaultLanguage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        static const char garbage[] =
            "\x7f"
            "ELF\x02\x01\x01\0\0IDS_\"x\"\xff\xfe";
        // Subtracting 1 from sizeof drops the literal's terminating null. The embedded null bytes
        // stay because the length is passed explicitly.
        QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1);
        QTest::newRow("no entries") << QByteArray("// nothing\r\n\r\n");
        QTest::newRow("cut short") << EnglishCutShort();
    }

    // A default language file without the program's texts ends the start-up with the
    // missing file's message instead of a window full of "<LANG_ERROR>".
    void badDefaultLanguage() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString file = dir.filePath("Bad.rc");
        QVERIFY(WriteFile(file, bytes));
        auto backend = std::make_unique<MemorySettingsBackend>();
        backend->WriteText("General", "LanguageDefault", FromLanguageFolder(file));
        backend->WriteInt("General", "Country", 0);
        RecordingApp app(std::move(backend), FakeSockets::WithConnection());
        // InitInstance must fail and no main window may exist, which shows the start-up stopped at
        // the language check.
        QVERIFY(!app.InitInstance());
        QCOMPARE(app.errors, QStringList({kLanguageMessage}));
        QVERIFY(!app.MainWindow());
    }

    // A chosen language file that is no language file leaves the default texts.
    void badChosenLanguage() {
        QTemporaryDir dir;
        const QString file = dir.filePath("Bad.rc");
        QVERIFY(WriteFile(file, QByteArray("IDS_\"\x1b[31mowned\"\nIDS_\"x\"\n")));
        auto backend = std::make_unique<MemorySettingsBackend>();
        backend->WriteText("General", "Language", FromLanguageFolder(file));
        backend->WriteInt("General", "Country", 0);
        RecordingApp app(std::move(backend), FakeSockets::WithConnection());
        QVERIFY(app.InitInstance());
        QCOMPARE(app.errors, QStringList());
        // The first text still reads "English", so the default table stayed loaded although the
        // chosen file was given.
        QCOMPARE(Text(kFirstTextNumber), std::string("English"));
        QVERIFY(Text(kFirstTextNumber + 1).starts_with("Cannot open the country code file"));
        // The main window that InitInstance created is destroyed explicitly before `app` leaves
        // scope.
        app.MainWindow()->OnDestroy();
    }

    void terminationWhileAMessageWaits_data() {
        QTest::addColumn<bool>("withLanguage");
        QTest::addColumn<QString>("traceBeforeBox");
        // Each row names the trace line the program writes just before its message box. Without
        // the language file the language message comes first; with it, the start-up gets as far as
        // the country-file message.
        QTest::newRow("language message") << false << "Load language...";
        QTest::newRow("country file message") << true << "  country.Exception: 0";
    }

    // The real program, stopped at a start-up message box: SIGTERM ends it.
    void terminationWhileAMessageWaits() {
        QFETCH(bool, withLanguage);
        QFETCH(QString, traceBeforeBox);
        QTemporaryDir dir;
        // A program folder of its own: no country files, and the language file only when
        // the country message is wanted.
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin + "/Language"));
        QVERIFY(QFile::copy(RV_BIN_DIR "/reri-vistrel", bin + "/reri-vistrel"));
        if (withLanguage) {
            QVERIFY(QFile::copy(RV_SOURCE_DIR "/data/Language/English.rc",
                                bin + "/Language/English.rc"));
        }
        const QString config = dir.filePath("config");
        QVERIFY(QDir().mkpath(config + "/Quorvane"));
        const QString trace = dir.filePath("trace.log");
        // Turns on logging into trace.log so the test can see how far the start-up got. The
        // settings file is written under the folder that the program is given as XDG_CONFIG_HOME.
        QVERIFY(WriteFile(config + "/Quorvane/Reri Vistrel.ini",
                          "[%General]\nLog.Enabled=1\nLog.Path=" + trace.toUtf8() + "\n"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its message box without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        program.setProcessEnvironment(env);
        program.start(bin + "/reri-vistrel", QStringList());
        QVERIFY(program.waitForStarted(10000));
        // Polls the trace for up to 30 seconds. Once the line appears, the program is at its
        // message box or about to reach it.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(trace).contains(traceBeforeBox), 30000);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(20000);
        // If the signal did not end the program, it is killed so it cannot outlive the test, and
        // the failure is reported afterwards.
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY2(ended, "the program kept waiting at its message");
        // NormalExit means the program ended by itself rather than being taken down by the signal.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // The UI form was never created, so the start-up ended at the message.
        QVERIFY(!ReadFile(trace).contains("Create UI form..."));
    }
};

int main(int argc, char** argv) {
    // Nothing of the real user's folders is touched.
    QTemporaryDir home;
    // Set before QApplication exists, so that the construction and every test already see the
    // temporary folders.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QApplication app(argc, argv);
    StartupMessagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StartupMessagesTest.moc"
