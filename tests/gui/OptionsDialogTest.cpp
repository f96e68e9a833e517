/*
 * Tests the Options dialog over an in-memory settings backend: the page it opens on, that OK
 * writes only the edited values, and that an invalid number keeps it open and writes nothing. It
 * also covers effects tied to single controls, found by the object name c plus their numeric id.
 * initTestCase routes message boxes and URL opening into lists, so tests read what would have been
 * shown or opened. init clears those lists, every change mark and the autostart file, so each test
 * sees only its own effects.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/lang/Translator.h"
#include "gui/options/COptLanguagePage.h"
#include "gui/options/COptionsDlg.h"
#include "gui/options/ColorButton.h"
#include "gui/options/NumberEdit.h"
#include "gui/shell/ShellOpen.h"

// The Options dialog: its pages, ranges, validation and that OK writes only what changed.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    QStringList messages_;
    QList<QUrl> opened_;

    template <typename T>
    static T* Control(QWidget& page, int id) {
        // Id 1165 looks up the child named c1165. A missing control aborts the whole run with
        // qFatal instead of returning null.
        T* control = page.findChild<T*>(QStringLiteral("c%1").arg(id));
        if (!control) {
            qFatal("control %d missing", id);
        }
        return control;
    }

    // Every setting of the three sections whose change mark is set.
    static QStringList Marked() {
        QStringList marked;
        // A generic lambda, because each section's ForEach passes settings of differing types.
        auto collect = [&](auto& setting) {
            if (setting.Changed()) {
                marked << QString::fromStdString(setting.Name());
            }
        };
        Settings().general.ForEach(collect);
        Settings().vistrel.ForEach(collect);
        Settings().statistics.ForEach(collect);
        return marked;
    }

    static QString AutostartFile() {
        // The autostart entry under XDG_CONFIG_HOME, which the start-up tests check for.
        return qEnvironmentVariable("XDG_CONFIG_HOME") +
               QStringLiteral("/autostart/reri-vistrel.desktop");
    }

private slots:
    void initTestCase() {
        QVERIFY(UseTestHome(home_));
        // Messages from pages and from shell opening go into messages_, so no dialog blocks a
        // test.
        OptionsPage::SetMessageHandler(
            [this](QWidget*, const QString& message) { messages_ << message; });
        ShellOpen::SetMessageHandler([this](const QString& text) { messages_ << text; });
        // Records each URL and reports success without launching anything.
        ShellOpen::SetHandler([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        // Change marks are cleared so Marked() reports only what the test's own dialog writes.
        auto clear = [](auto& setting) { setting.ClearChanged(); };
        Settings().general.ForEach(clear);
        Settings().vistrel.ForEach(clear);
        Settings().statistics.ForEach(clear);
        messages_.clear();
        opened_.clear();
        // A start-up entry left by an earlier test would hide a wrong write.
        QFile::remove(AutostartFile());
    }

    void opensOnTheRightPage() {
        COptionsDlg normal;
        QCOMPARE(normal.CurrentPage(), int{COptionsDlg::kConnections});
        // The second argument true opens the dialog on its language page.
        COptionsDlg language(nullptr, true);
        QCOMPARE(language.CurrentPage(), int{COptionsDlg::kLanguage});
        QCOMPARE(normal.windowTitle(), QStringLiteral("Options"));
    }

    void okWithoutEditsChangesNothing() {
        Settings().vistrel.refresh.Assign(1500);  // shown as 1 s
        Settings().general.theme.Assign(2);
        COptionsDlg dialog;
        dialog.accept();
        QCOMPARE(dialog.result(), int{QDialog::Accepted});
        // Nothing is marked: refresh stays 1500 even though the dialog shows 1 s, which written
        // back would become 1000.
        QCOMPARE(Marked(), QStringList());
        QCOMPARE(Settings().vistrel.refresh.Get(), 1500);
        QVERIFY(messages_.isEmpty());
        QVERIFY(!QFile::exists(AutostartFile()));
    }

    void okWritesExactlyTheEditedValues() {
        COptionsDlg dialog;
        Control<QCheckBox>(*dialog.PageAt(COptionsDlg::kConnections), 1037)->setChecked(false);
        // Connection-page times are typed in seconds: 7 becomes 7000 ms, and the statistics
        // interval " 60 " is trimmed and becomes 60000.
        Control<NumberEdit>(*dialog.PageAt(COptionsDlg::kConnections), 1170)->SetText("7");
        Control<NumberEdit>(*dialog.PageAt(COptionsDlg::kStatistics), 1165)->SetText(" 60 ");
        Control<ColorButton>(*dialog.PageAt(COptionsDlg::kInterface), 1163)
            ->SetColor(QColor(1, 2, 3));
        Control<QCheckBox>(*dialog.PageAt(COptionsDlg::kGeneral), 1064)->setChecked(false);
        dialog.accept();
        QCOMPARE(dialog.result(), int{QDialog::Accepted});
        QStringList marked = Marked();
        marked.sort();
        // Exactly the five edited settings are marked, listed by their setting names.
        QCOMPARE(marked, (QStringList{"Hide", "Highlight", "Interval", "ShowUdp", "clrNew"}));
        QCOMPARE(Settings().vistrel.highlight.Get(), 7000);
        QCOMPARE(Settings().statistics.interval.Get(), 60000);
        QCOMPARE(Settings().general.clrNew.Get(), Rgb(1, 2, 3));
        // The sections were saved: a fresh load reads the new values.
        Settings().vistrel.highlight.Assign(1);
        Settings().LoadVistrel();
        QCOMPARE(Settings().vistrel.highlight.Get(), 7000);
    }

    void invalidNumbersKeepTheDialogOpen_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Page numbers: 0 general, 3 connections, 4 statistics. A value outside the range gets a
        // message naming the range. Text, an empty field and a number too big for an int get the
        // plain message.
        const QString range3600 = QStringLiteral("Please enter an integer between 1 and 3600.");
        QTest::newRow("refresh 0") << 3 << 1165 << "0" << range3600;
        QTest::newRow("refresh 4000") << 3 << 1165 << "4000" << range3600;
        QTest::newRow("highlight text")
            << 3 << 1170 << "abc" << QStringLiteral("Please enter an integer.");
        QTest::newRow("statistics empty")
            << 4 << 1165 << "" << QStringLiteral("Please enter an integer.");
        QTest::newRow("interval 31")
            << 0 << 1182 << "31" << QStringLiteral("Please enter an integer between 1 and 30.");
        QTest::newRow("huge") << 0 << 1182 << "99999999999"
                              << QStringLiteral("Please enter an integer.");
    }

    void invalidNumbersKeepTheDialogOpen() {
        QFETCH(int, page);
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        COptionsDlg dialog;
        dialog.show();
        // The interface page is shown first, so the dialog itself must switch to the page holding
        // the bad field.
        dialog.SelectPage(COptionsDlg::kInterface);
        // An edit on another page must not be written while a field is invalid.
        Control<QCheckBox>(*dialog.PageAt(COptionsDlg::kGeneral), 1180)->setChecked(true);
        Control<NumberEdit>(*dialog.PageAt(page), field)->SetText(typed);
        dialog.accept();
        // Exactly one message, the one for that field.
        QCOMPARE(messages_, QStringList{message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.CurrentPage(), page);
        QCOMPARE(Marked(), QStringList());
        QVERIFY(!QFile::exists(AutostartFile()));
    }

    void spinButtonsStayInRange() {
        // Range 1 to 30, starting at the maximum, so the up button must not go past it.
        NumberEdit edit(1, 30);
        edit.SetValue(30);
        const auto buttons = edit.findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 2);
        buttons[0]->click();  // up
        QCOMPARE(edit.Text(), QStringLiteral("30"));
        edit.SetText(QStringLiteral("junk"));
        buttons[1]->click();  // down from no number starts at the minimum
        QCOMPARE(edit.Text(), QStringLiteral("1"));
    }

    void themeWithoutEntryStoresMinusOne() {
        // Three themes give indices 0 to 2, so 3 selects none and the combo shows -1. OK stores
        // that -1 rather than the old 3.
        Settings().general.theme.Assign(3);
        COptionsDlg dialog;
        auto* theme = Control<QComboBox>(*dialog.PageAt(COptionsDlg::kInterface), 1199);
        QCOMPARE(theme->currentIndex(), -1);
        QCOMPARE(theme->count(), 3);
        dialog.accept();
        QCOMPARE(Settings().general.theme.Get(), -1);
    }

    void colourButtonsOfferTheirDefaults() {
        Settings().general.gridColor1.Assign(Rgb(9, 9, 9));
        COptionsDlg dialog;
        auto* grid1 = Control<ColorButton>(*dialog.PageAt(COptionsDlg::kInterface), 1160);
        QCOMPARE(grid1->Color(), QColor(9, 9, 9));
        // The default comes from the button, not from the current setting.
        QCOMPARE(grid1->DefaultColor(), QColor(240, 235, 235));
        // The first menu action puts the default colour back.
        grid1->menu()->actions().first()->trigger();
        dialog.accept();
        QCOMPARE(Settings().general.gridColor1.Get(), Rgb(240, 235, 235));
    }

    void startUpReachesTheAutostartEntryOnlyOnOk() {
        {
            // Rejecting after ticking start-up writes neither the setting nor the autostart entry.
            COptionsDlg dialog;
            Control<QCheckBox>(*dialog.PageAt(COptionsDlg::kGeneral), 1180)->setChecked(true);
            dialog.reject();
        }
        QVERIFY(!QFile::exists(AutostartFile()));
        QCOMPARE(Settings().general.startUp.Get(), 0);
        COptionsDlg dialog;
        Control<QCheckBox>(*dialog.PageAt(COptionsDlg::kGeneral), 1180)->setChecked(true);
        dialog.accept();
        QVERIFY(QFile::exists(AutostartFile()));
        QFile::remove(AutostartFile());
    }

    void helpButtonOpensThePageTopic_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("file");
        // Each page has its own help file, and the language page opens index.html.
        QTest::newRow("general") << 0 << "options-general.html";
        QTest::newRow("interface") << 1 << "options-interface.html";
        QTest::newRow("language") << 2 << "index.html";
        QTest::newRow("connections") << 3 << "options-connections.html";
        QTest::newRow("statistics") << 4 << "options-statistics.html";
    }

    void helpButtonOpensThePageTopic() {
        QFETCH(int, page);
        QFETCH(QString, file);
        COptionsDlg dialog;
        dialog.SelectPage(page);
        // c9 is the help button; the URL it opens must be a local file that exists.
        dialog.findChild<QPushButton*>(QStringLiteral("c9"))->click();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(opened_.size(), 1);
        QVERIFY(opened_[0].isLocalFile());
        QCOMPARE(QFileInfo(opened_[0].toLocalFile()).fileName(), file);
        QVERIFY(QFileInfo::exists(opened_[0].toLocalFile()));
    }
};

// Builds main and runs each private slot, with each _data slot feeding rows to its test.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
