/*
 * Tests the language options page against a temporary folder of .rc files written once in
 * initTestCase. It checks which files are listed and how their texts read, which row counts as
 * current, and what Apply stores in the language setting. init() gives each test fresh in-memory
 * settings with English.rc as the language, and each test builds its own page, so tests do not
 * depend on each other. The shell-open handler only records URLs in opened_, so the download
 * button starts nothing. The last test reads the shipped language folder and loads German.rc, then
 * loads English.rc again.
 */
#include <QFile>
#include <QFont>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/options/COptLanguagePage.h"
#include "gui/shell/ShellOpen.h"

// The language page: the listed files, the current one, and the file stored on OK.
class LanguagePageTest : public QObject {
    Q_OBJECT

private:
    // Holds the test .rc files for the whole run and is removed with the test object.
    QTemporaryDir folder_;
    // URLs handed to ShellOpen during a test; cleared in init().
    QList<QUrl> opened_;

    // Creates or overwrites one file in folder_. A failed QVERIFY returns from this helper only,
    // so the calling test keeps running.
    void Write(const QString& name, const QByteArray& content) {
        QFile file(folder_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The folder goes in as a string ending in '/', the same form the shipped-file test passes.
    // The null second argument leaves the page without a parent.
    std::unique_ptr<COptLanguagePage> Page() {
        return std::make_unique<COptLanguagePage>(folder_.path().toStdString() + "/", nullptr);
    }

    // Item texts in row order, so one QCOMPARE checks both the wording and the sort.
    static QStringList Texts(const COptLanguagePage& page) {
        QStringList texts;
        for (int row = 0; row < page.List()->count(); ++row) {
            texts << page.List()->item(row)->text();
        }
        return texts;
    }

    // Row whose file equals the name exactly, or -1. It lets tests pick a file wherever the sort
    // put it.
    static int RowOf(const COptLanguagePage& page, const QString& file) {
        for (int row = 0; row < page.List()->count(); ++row) {
            if (page.FileAt(row) == file) {
                return row;
            }
        }
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
        ShellOpen::SetHandler([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
        // Listed in an order unlike the sorted one: the texts sort by title, the files
        // do not.
        Write("zz.rc", "IDS_LANGUAGE_NAME \"Alpha\"\n");
        // The header comment before the name line does not stop the title from being read.
        Write("English.rc", "// header\nIDS_LANGUAGE_NAME \"English\"\n");
        // No IDS_LANGUAGE_NAME line, so it is listed by its file name alone, as "Mid".
        Write("Mid.rc", "IDS_OTHER \"x\"\n");
        // The name line follows 100 empty lines, and the expected list shows a bare "aa", so a
        // title this far down is not read.
        Write("aa.rc", QByteArray(100, '\n') + "IDS_LANGUAGE_NAME \"Too late\"\n");
        // Not an .rc file, so it is not listed even though it has a name line.
        Write("readme.txt", "IDS_LANGUAGE_NAME \"not a language\"\n");
    }

    void init() {
        // Fresh settings per test; ClearChanged makes Changed() report only what the page itself
        // does.
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().general.language.Assign("English.rc");
        Settings().general.language.ClearChanged();
        opened_.clear();
    }

    void listsTitlesAndDisplayNamesSorted() {
        auto page = Page();
        // Titled files read "file - title" and sorting is by that text, so "zz - Alpha" comes last
        // although its title would sort first.
        QCOMPARE(Texts(*page), (QStringList{"aa", "English - English", "Mid", "zz - Alpha"}));
        QCOMPARE(page->List()->item(page->CurrentRow())->text(),
                 QStringLiteral("English - English"));
        QVERIFY(page->List()->item(page->CurrentRow())->isSelected());
    }

    void currentIgnoresLetterCase() {
        // Stored in upper case; the page still marks zz.rc as current, in bold.
        Settings().general.language.Assign("ZZ.RC");
        auto page = Page();
        QCOMPARE(page->FileAt(page->CurrentRow()), QStringLiteral("zz.rc"));
        QCOMPARE(page->List()->item(page->CurrentRow())->font().bold(), true);
    }

    void missingLanguageMarksNothing() {
        Settings().general.language.Assign("Gone.rc");
        auto page = Page();
        QCOMPARE(page->CurrentRow(), -1);
        QVERIFY(page->List()->selectedItems().isEmpty());
        // With no row current or selected, Apply keeps the stored name and leaves the setting
        // unchanged.
        page->Apply();
        QCOMPARE(Settings().general.language.Get(), std::string("Gone.rc"));
        QVERIFY(!Settings().general.language.Changed());
    }

    void okStoresTheSelectedItemsFile() {
        auto page = Page();
        page->show();
        // A single click selects without Set; the stored name is the item's file.
        QListWidget* list = page->List();
        const int row = RowOf(*page, QStringLiteral("zz.rc"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        // The current row is still English.rc after the click, yet Apply stores the clicked item's
        // file.
        QCOMPARE(page->CurrentRow(), RowOf(*page, QStringLiteral("English.rc")));
        page->Apply();
        QCOMPARE(Settings().general.language.Get(), std::string("zz.rc"));
        QVERIFY(Settings().general.language.Changed());
    }

    void setDefaultAndDownload() {
        Settings().general.language.Assign("Mid.rc");
        // The default is stored in different letter case, and c1238 still moves to English.rc; it
        // is put back at the end.
        Settings().general.languageDefault.Assign("ENGLISH.rc");
        auto page = Page();
        page->List()->setCurrentRow(RowOf(*page, QStringLiteral("aa.rc")));
        // c1010 makes the selected aa.rc current, c1238 goes to the default file, and c1196 sends
        // one URL ending in /download/ to the recording handler.
        page->findChild<QPushButton*>(QStringLiteral("c1010"))->click();
        QCOMPARE(page->FileAt(page->CurrentRow()), QStringLiteral("aa.rc"));
        page->findChild<QPushButton*>(QStringLiteral("c1238"))->click();
        QCOMPARE(page->FileAt(page->CurrentRow()), QStringLiteral("English.rc"));
        page->findChild<QPushButton*>(QStringLiteral("c1196"))->click();
        QCOMPARE(opened_.size(), 1);
        QVERIFY(opened_[0].toString().endsWith(QStringLiteral("/download/")));
        Settings().general.languageDefault.Assign("English.rc");
    }

    void emptyFolderListsNothing() {
        QTemporaryDir empty;
        COptLanguagePage page(empty.path().toStdString() + "/", nullptr);
        QCOMPARE(page.List()->count(), 0);
        page.Apply();
        QVERIFY(!Settings().general.language.Changed());
    }

    // The shipped German file is listed with its display name and really translates.
    void shippedGermanFile() {
        // The shipped folder instead of the test one.
        COptLanguagePage page(RV_SOURCE_DIR "/data/Language/", nullptr);
        QVERIFY(Texts(page).contains(QStringLiteral("German - Deutsch")));
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/German.rc"));
        QCOMPARE(QString::fromStdString(Text(IDS_OPT_CAPTION)), QStringLiteral("Optionen"));
        QCOMPARE(QString::fromStdString(Text(IDS_ICMP6_ROUTER_RENUM)),
                 QStringLiteral("Router-Neunummerierung"));
        // English is loaded again so later texts come from it.
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
    }
};

QTEST_MAIN(LanguagePageTest)
#include "LanguagePageTest.moc"
