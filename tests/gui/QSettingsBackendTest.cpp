/*
 * Checks QSettingsBackend by writing through one instance, flushing, dropping it, and reading the
 * same INI file through a fresh instance, so every value has really gone through the file. Several
 * tests also read the written bytes with IniSettingsBackend, the parser that works without Qt, and
 * require both readers to agree. Each test gets its own file from IniFile in one temporary folder.
 * XDG_CONFIG_HOME is pointed into that folder before any backend is built, so the default file
 * location lands there too.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/app/AppPaths.h"
#include "core/app/IniSettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "gui/shell/QSettingsBackend.h"
#include "platform/Autostart.h"

namespace {

// Removes nothing, reports every Add as done and is never registered, so SettingsStore can be
// built without touching the desktop's autostart.
class NoAutostart : public platform::IAutostart {
public:
    void Remove() override {}
    bool Add(const std::string&, const std::string&) override { return true; }
    bool IsRegistered() override { return false; }
};

}  // namespace

class QSettingsBackendTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp;
    // Counts the files made, so each call to IniFile gives a new name: s0.ini, then s1.ini, and so
    // on.
    int files = 0;

    // A fresh INI file, optionally with the given content.
    QString IniFile(const QByteArray& content = {}) {
        const QString path = temp.filePath(QStringLiteral("s%1.ini").arg(files++));
        // With no content no file is written, so the backend starts from a file that does not
        // exist yet.
        if (!content.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.isValid());
        // Set before any backend is built, so the default location resolves inside the temporary
        // folder.
        qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config")).toUtf8());
    }

    void defaultLocationIsTheUsersConfigFolder() {
        QSettingsBackend backend;
        QCOMPARE(backend.FileName(),
                 temp.filePath(QStringLiteral("config/Quorvane/Reri Vistrel.ini")));
        backend.WriteInt("General", "Theme", 2);
        // The file exists only after Flush writes it.
        backend.Flush();
        QVERIFY(QFile::exists(backend.FileName()));
    }

    void everyKindRoundTripsThroughTheFile() {
        const QString ini = IniFile();
        // Zero, 0xFF and high bytes must survive the binary encoding unchanged.
        const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10, 0x7F, 0x80};
        {
            // The scope destroys the writer before a new backend reads the file.
            QSettingsBackend backend(ini);
            backend.WriteInt("General", "CheckInterval", -5);
            backend.WriteInt("General", "Debug.EnableTools", 0xFFFF);
            backend.WriteText("General", "clrNew", "224,240,224");
            backend.WriteText("General", "Wave File",
                              "/home/u/my sounds/@ping; \"loud\" = 100%.wav");
            backend.WriteText("General", "Language",
                              "Fran\xC3\xA7"
                              "ais.rc");
            backend.WriteText("General", "Empty", "");
            backend.WriteBinary("General", "LastCheck", bytes);
            // A section with a backslash and the "Vistrel" section both hold "Columns width"; both
            // must stay separate, and "Logger" must not appear as a key of "Vistrel".
            backend.WriteText("Vistrel\\Logger", "Columns width", "30,240,80,");
            backend.WriteText("Vistrel", "Columns width", "1,2,");
            backend.WriteText("Dialog Positions", "MainDlg", "1,2,3,4,5,6");
            backend.Flush();
        }
        QSettingsBackend backend(ini);
        QCOMPARE(backend.ReadInt("General", "CheckInterval"), std::optional<int32_t>(-5));
        QCOMPARE(backend.ReadInt("General", "Debug.EnableTools"), std::optional<int32_t>(0xFFFF));
        QCOMPARE(backend.ReadText("General", "clrNew"), std::optional<std::string>("224,240,224"));
        QCOMPARE(backend.ReadText("General", "Wave File"),
                 std::optional<std::string>("/home/u/my sounds/@ping; \"loud\" = 100%.wav"));
        QCOMPARE(backend.ReadText("General", "Language"), std::optional<std::string>("Fran\xC3\xA7"
                                                                                     "ais.rc"));
        QCOMPARE(backend.ReadText("General", "Empty"), std::optional<std::string>(""));
        QCOMPARE(backend.ReadBinary("General", "LastCheck"), std::optional(bytes));
        QCOMPARE(backend.ReadText("Vistrel\\Logger", "Columns width"),
                 std::optional<std::string>("30,240,80,"));
        QCOMPARE(backend.ReadText("Vistrel", "Columns width"), std::optional<std::string>("1,2,"));
        QCOMPARE(backend.ReadText("Dialog Positions", "MainDlg"),
                 std::optional<std::string>("1,2,3,4,5,6"));
        QVERIFY(!backend.ReadText("Vistrel", "Logger").has_value());
        QVERIFY(!backend.ReadInt("General", "Missing").has_value());
        QVERIFY(!backend.ReadText("Nowhere", "clrNew").has_value());
    }

    // The console reads the window's file without Qt: whatever the window wrote, and a
    // hand-written plain [General], reads the same through both backends.
    void consoleReadsWhatTheWindowWrote() {
        const QString ini = IniFile("[General]\nUpdateUrl=http://mine.example/\n");
        // The bytes include a newline, a quote, a bracket and a backslash, all of which the INI
        // encoding must escape.
        const std::vector<uint8_t> bytes = {0x00, 0xFF, '\n', '"', ')', '\\', 0x80};
        const struct {
            const char* section;
            const char* name;
            std::string text;
        } texts[] = {
            {"Vistrel", "LogHostname", "0"},
            {"General", "CheckInterval", "-5"},
            {"General", "Big", "4294967295"},
            {"General", "clrNew", "224,240,224"},
            {"General", "Wave File", "/home/u/my sounds/@ping; \"loud\" = 100%.wav"},
            {"General", "Lines", "one\ntwo\r\tthree\\"},
            {"General", "At", "@ByteArray(not binary)"},
            {"General", "Language",
             "Fran\xC3\xA7"
             "ais \xE6\x97\xA5\xE6\x9C\xAC.rc"},
            {"General", "Empty", ""},
            {"Vistrel\\Logger", "Columns width", "30,240,80,"},
            {"Dialog Positions", "Main=Dlg;#", " 1, 2 "},
            {"Gr\xC3\xBCn [x]", "K\xC3\xA9y%", "v"},
        };
        {
            QSettingsBackend window(ini);
            for (const auto& t : texts) {
                window.WriteText(t.section, t.name, t.text);
            }
            window.WriteInt("Vistrel", "Refresh", 2000);
            window.WriteBinary("General", "LastCheck", bytes);
            window.Flush();
        }
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        IniSettingsBackend console(
            std::string_view(content.constData(), static_cast<size_t>(content.size())));
        QSettingsBackend window(ini);
        // Zero skipped lines means the plain parser understood every line the window wrote.
        QCOMPARE(console.SkippedLines(), size_t{0});
        for (const auto& t : texts) {
            // On failure the message prints the section, the key and the whole file.
            QVERIFY2(console.ReadText(t.section, t.name) == window.ReadText(t.section, t.name),
                     qPrintable(
                         QString::fromStdString(std::string(t.section) + " / " + t.name + " in\n") +
                         QString::fromUtf8(content)));
            // Both must also agree on numbers, such as "-5" and "4294967295".
            QCOMPARE(console.ReadInt(t.section, t.name), window.ReadInt(t.section, t.name));
            QCOMPARE(console.ReadText(t.section, t.name), std::optional(t.text));
        }
        QCOMPARE(console.ReadInt("Vistrel", "Refresh"), std::optional<int32_t>(2000));
        QCOMPARE(console.ReadBinary("General", "LastCheck"), std::optional(bytes));
        QCOMPARE(console.ReadText("General", "UpdateUrl"),
                 std::optional<std::string>("http://mine.example/"));
        QVERIFY(!console.ReadText("Vistrel", "Missing").has_value());
    }

    void handEditedValuesReadSafely() {
        // QSettings keeps a group named "General" as [%General]: plain [General] holds
        // top-level keys in its INI dialect.
        QSettingsBackend backend(
            IniFile("[%General]\n"
                    "clrNew=10,20\n"
                    "Theme= 7 \n"
                    "Refresh=fast\n"
                    "Big=4294967295\n"
                    "TooBig=4294967296\n"
                    "LastCheck=yesterday\n"
                    "Hex=0x10\n"));
        QCOMPARE(backend.ReadText("General", "clrNew"), std::optional<std::string>("10,20"));
        QVERIFY(!backend.ReadInt("General", "clrNew").has_value());
        // Spaces around " 7 " are ignored; "fast", "0x10" and "10,20" give no integer.
        QCOMPARE(backend.ReadInt("General", "Theme"), std::optional<int32_t>(7));
        QVERIFY(!backend.ReadInt("General", "Refresh").has_value());
        // 4294967295 still fits in 32 bits and reads as -1; 4294967296 does not fit and gives
        // nothing.
        QCOMPARE(backend.ReadInt("General", "Big"), std::optional<int32_t>(-1));
        QVERIFY(!backend.ReadInt("General", "TooBig").has_value());
        // A value not written as binary gives no bytes.
        QVERIFY(!backend.ReadBinary("General", "LastCheck").has_value());
        QVERIFY(!backend.ReadInt("General", "Hex").has_value());
    }

    // The README places "UpdateUrl" and "Search Address" under [General]; QSettings's own
    // section is [%General]. A value under [General] wins over one the program wrote, and
    // a later write changes it where it stands.
    void plainGeneralSectionIsRead() {
        const QString ini = IniFile(
            "[General]\nUpdateUrl=http://mine.example/update\nSearch Address=https://s/?q=%s\n"
            "[%General]\nUpdateUrl=http://default.example/\nTheme=2\n");
        {
            QSettingsBackend backend(ini);
            QCOMPARE(backend.ReadText("General", "UpdateUrl"),
                     std::optional<std::string>("http://mine.example/update"));
            QCOMPARE(backend.ReadText("General", "Search Address"),
                     std::optional<std::string>("https://s/?q=%s"));
            // Theme comes from [%General], since plain [General] holds no Theme.
            QCOMPARE(backend.ReadInt("General", "Theme"), std::optional<int32_t>(2));
            QVERIFY(!backend.ReadText("Vistrel", "UpdateUrl").has_value());
            // The write lands in the plain [General] entry, where a new backend then reads it.
            backend.WriteText("General", "UpdateUrl", "http://changed.example/");
            backend.WriteInt("General", "Theme", 3);
            backend.Flush();
        }
        QSettingsBackend again(ini);
        QCOMPARE(again.ReadText("General", "UpdateUrl"),
                 std::optional<std::string>("http://changed.example/"));
        QCOMPARE(again.ReadInt("General", "Theme"), std::optional<int32_t>(3));
    }

    void damagedFileIsKeptBeforeItIsRewritten() {
        // An unclosed section header and an unclosed quote mark the file as damaged.
        const QByteArray damaged =
            "[%General]\nclrNew=1\n[Broken\nx=\"open\n[Vistrel]\nRefresh=5\n";
        const QString ini = IniFile(damaged);
        {
            QSettingsBackend backend(ini);
            QCOMPARE(backend.ReadText("General", "clrNew"), std::optional<std::string>("1"));
            backend.WriteInt("General", "Theme", 2);
            backend.Flush();
        }
        // Before rewriting, the original bytes are copied unchanged to the same name with
        // ".damaged" added.
        QFile copy(ini + QStringLiteral(".damaged"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        // A sound file gets no copy.
        const QString sound = IniFile("[%General]\nTheme=1\n");
        QSettingsBackend backend(sound);
        QCOMPARE(backend.ReadInt("General", "Theme"), std::optional<int32_t>(1));
        QVERIFY(!QFile::exists(sound + QStringLiteral(".damaged")));
    }

    void settingsStoreRoundTripsOnTheIniFile() {
        const QString ini = IniFile();
        AppPaths paths(
            {"/usr/bin/reri-vistrel", temp.filePath(QStringLiteral("data")).toStdString()});
        NoAutostart autostart;
        {
            QSettingsBackend backend(ini);
            SettingsStore store(backend, paths, autostart);
            store.general.clrOld.Set(Rgb(1, 2, 3));
            // Values of several kinds (colour, number, path with a space and a comma, theme) are
            // saved group by group, then loaded by a new store on a new backend.
            store.general.lastCheck.Set(1700000000u);
            store.general.waveFile.Set("/a b/c,d.wav");
            store.general.theme.Set(2);
            store.vistrel.splitterPos.Set(444);
            store.statistics.interval.Set(5000);
            store.SaveGeneral();
            store.SaveVistrel();
            store.SaveStatistics();
            store.SaveColumnState(ColumnList::Logger, {50, 60}, {1, 0});
            store.SaveMainPlacement({10, 20, 300, 400, 1, 0});
        }
        QSettingsBackend backend(ini);
        SettingsStore store(backend, paths, autostart);
        store.LoadGeneral();
        store.LoadVistrel();
        store.LoadStatistics();
        QCOMPARE(store.general.clrOld.Get(), Rgb(1, 2, 3));
        // Never set here, clrNew reads as 224,240,224 after loading.
        QCOMPARE(store.general.clrNew.Get(), Rgb(224, 240, 224));
        QCOMPARE(store.general.lastCheck.Get(), 1700000000u);
        QCOMPARE(store.general.waveFile.Get(), std::string("/a b/c,d.wav"));
        QCOMPARE(store.general.theme.Get(), 2);
        QCOMPARE(store.vistrel.splitterPos.Get(), 444);
        QCOMPARE(store.statistics.interval.Get(), 5000);
        QCOMPARE(store.LoadColumnWidths(ColumnList::Logger, 2), (std::vector<int32_t>{50, 60}));
        QCOMPARE(store.LoadColumnOrder(ColumnList::Logger, 2), (std::vector<int32_t>{1, 0}));
        // Widths never saved for this list give one 0 per requested column.
        QCOMPARE(store.LoadColumnWidths(ColumnList::Connections, 2), (std::vector<int32_t>{0, 0}));
        QVERIFY(store.LoadMainPlacement() == (WindowPlacement{10, 20, 300, 400, 1, 0}));
        // None of the saves above writes LanguageDefault.
        QVERIFY(!backend.ReadText("General", "LanguageDefault").has_value());
    }
};

// The backend needs no windows, so a plain application object is enough.
QTEST_GUILESS_MAIN(QSettingsBackendTest)
#include "QSettingsBackendTest.moc"
