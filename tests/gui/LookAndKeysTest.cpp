// The window's looks in each theme and language, and its keyboard: list colours per theme
// with the user's own colours winning, readable check boxes in the dark theme, the rule
// editor and the lists' headers in German at the smallest window, the rule editor's UDP
// hint, and the keys that move between and act on the lists.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../support/FakeTables.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/Translator.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtListBox.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ThemeManager.h"
#include "gui/logging/CConLoggingPage.h"
#include "gui/options/COptInterfacePage.h"
#include "gui/options/ColorButton.h"
#include "gui/rules/CConMonitorPage.h"

namespace {

using ListColor = ThemeManager::ListColor;
constexpr int kLight = 0;
constexpr int kDark = 2;

platform::SocketRow Row(uint16_t localPort, uint16_t remotePort, int32_t state, uint32_t pid) {
    platform::SocketRow row;
    row.localAddr = {127, 0, 0, 1};
    row.remoteAddr = {127, 0, 0, 1};
    row.localPort = HostPortToNet(localPort);
    row.remotePort = HostPortToNet(remotePort);
    row.state = state;
    row.pid = pid;
    row.inode = localPort;
    return row;
}

ColorSetting& SettingOf(ListColor which) {
    GeneralSettings& g = Settings().general;
    switch (which) {
        case ListColor::Row:
            return g.gridColor1;
        case ListColor::AlternateRow:
            return g.gridColor2;
        case ListColor::NewRow:
            return g.clrNew;
        case ListColor::ClosedRow:
            break;
    }
    return g.clrOld;
}

// How many pixels inside `rect` of `image` are far lighter or darker than `against`.
int PixelsApartFrom(const QImage& image, const QRect& rect, const QColor& against) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (std::abs(QColor(image.pixel(x, y)).lightness() - against.lightness()) >= 60) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

class LookAndKeysTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    FakeTables tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CVistrelPage> vistrel_;

    // The window's pages over four fixed connections: two of process 300, one of 20, one
    // without a known owner.
    void MakeWindow(const QSize& size = {960, 520}) {
        tables_.next = {};
        auto& tcp = tables_.next[platform::TableKind::Tcp4];
        tcp.push_back(Row(4000, 0, platform::kStateListen, 300));
        tcp.push_back(Row(4001, 4000, platform::kStateEstablished, 20));
        tcp.push_back(Row(4002, 4000, platform::kStateTimeWait, platform::kUnknownPid));
        tcp.push_back(Row(4000, 4001, platform::kStateEstablished, 300));
        manager_ = std::make_unique<ConnectionManager>(tables_);
        vistrel_ = std::make_unique<CVistrelPage>(nullptr, *manager_, TestConnectionLog());
        QTRY_VERIFY_WITH_TIMEOUT(!vistrel_->ConnectPage()->SnapshotInFlight(), 20000);
        vistrel_->resize(size);
        vistrel_->show();
        QApplication::setActiveWindow(vistrel_.get());
        QVERIFY(QTest::qWaitForWindowActive(vistrel_.get()));
    }

    CExtReportCtrl* ConnectionList() { return vistrel_->ConnectPage()->List(); }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        ThemeManager::Apply(kLight);
    }

    void cleanup() {
        vistrel_.reset();
        manager_.reset();
        ThemeManager::Apply(kLight);
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
    }

    // A setting at its built-in value is the theme's own colour: light in the light
    // theme, dark in the dark one; a colour the user chose wins in every theme.
    void listColoursFollowTheThemeUnlessTheUserChose() {
        const QColor chosen(10, 200, 10);
        for (ListColor which :
             {ListColor::Row, ListColor::AlternateRow, ListColor::NewRow, ListColor::ClosedRow}) {
            ColorSetting& setting = SettingOf(which);
            setting.Assign(setting.Default());
            ThemeManager::Apply(kLight);
            QCOMPARE(ThemeManager::Effective(which), ToQColorForTest(setting.Default()));
            ThemeManager::Apply(kDark);
            QVERIFY2(ThemeManager::Effective(which).lightness() < 110,
                     qPrintable(ThemeManager::Effective(which).name()));
            setting.Assign(Rgb(10, 200, 10));
            QCOMPARE(ThemeManager::Effective(which), chosen);
            ThemeManager::Apply(kLight);
            QCOMPARE(ThemeManager::Effective(which), chosen);
            setting.Assign(setting.Default());
        }
    }

    // The connections list of a dark window has dark rows.
    void darkWindowHasDarkRows() {
        ThemeManager::Apply(kDark);
        MakeWindow();
        ReportListModel* model = vistrel_->ConnectPage()->Model();
        QVERIFY(model->RowCount() >= 2);
        for (int row = 0; row < 2; ++row) {
            const QColor back = model->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
            QVERIFY2(back.isValid() && back.lightness() < 110, qPrintable(back.name()));
            const QColor text = model->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
            QVERIFY(text.lightness() > 180);
        }
    }

    // The options page shows the colours in use; left as they are, they stay the theme's
    // own, so a switch to another theme changes them; a colour picked is kept.
    void optionsKeepTheThemesOwnColours() {
        ThemeManager::Apply(kDark);
        {
            COptInterfacePage page;
            auto* row = page.findChild<ColorButton*>(QStringLiteral("c1160"));
            QVERIFY(row);
            QCOMPARE(row->Color(), ThemeManager::ThemeColor(kDark, ListColor::Row));
            auto* closed = page.findChild<ColorButton*>(QStringLiteral("c1164"));
            QVERIFY(closed);
            closed->SetColor(QColor(1, 2, 3));
            page.Apply();
        }
        const GeneralSettings& g = Settings().general;
        QVERIFY(g.gridColor1.IsDefault());
        QVERIFY(g.gridColor2.IsDefault());
        QVERIFY(g.clrNew.IsDefault());
        QCOMPARE(g.clrOld.Get(), Rgb(1, 2, 3));
    }

    // The dark theme's check boxes have a frame that stands out from the window.
    void darkCheckBoxesAreVisible() {
        ThemeManager::Apply(kDark);
        QCheckBox box(QStringLiteral("Enable"));
        box.resize(box.sizeHint());
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator =
            box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QImage image = box.grab().toImage();
        QVERIFY(!indicator.isEmpty());
        QVERIFY2(PixelsApartFrom(image, indicator, box.palette().color(QPalette::Window)) >=
                     indicator.width(),
                 "the unchecked box is lost in the window");
    }

    // German at the smallest window: the rule editor's fields keep room for an address,
    // every button shows its whole text, and nothing needs a sideways scroll bar.
    void germanRuleEditorFitsTheSmallestWindow() {
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/German.rc"));
        MakeWindow({800, 520});
        vistrel_->Tabs()->setCurrentIndex(CVistrelPage::kMonitorTab);
        CConMonitorPage* page = vistrel_->MonitorPage();
        QTRY_VERIFY(page->isVisible());
        const int address = page->fontMetrics().horizontalAdvance(QStringLiteral("2001:db8::1"));
        for (int i : {1, 3, 5, 6}) {
            QVERIFY2(
                page->Edit(i)->width() >= address,
                qPrintable(QStringLiteral("field %1 is %2 px").arg(i).arg(page->Edit(i)->width())));
        }
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
                const QRect inPage(button->mapTo(page, QPoint(0, 0)), button->size());
                QVERIFY2(page->rect().contains(inPage), qPrintable(button->text()));
            }
        }
        for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
            if (area != static_cast<QAbstractScrollArea*>(page->List())) {
                QVERIFY2(area->horizontalScrollBar()->maximum() == 0,
                         qPrintable(QStringLiteral("%1: %2 of %3 px")
                                        .arg(area->metaObject()->className())
                                        .arg(area->viewport()->width())
                                        .arg(area->horizontalScrollBar()->maximum())));
            }
        }
    }

    // German headers show their whole text, the sort arrow included, in the connections
    // and the log list; a state that a rule shows in bold is not cut either.
    void germanHeadersFitTheirText() {
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/German.rc"));
        MakeWindow({800, 520});
        const QList<CExtReportCtrl*> lists = {ConnectionList(),
                                              vistrel_->LogPage()->findChild<CExtReportCtrl*>()};
        for (CExtReportCtrl* list : lists) {
            QVERIFY(list);
            QHeaderView* header = list->horizontalHeader();
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column) || list->IsColumnLocked(column)) {
                    continue;
                }
                QStyleOptionHeader option;
                option.initFrom(header);
                option.rect = QRect(0, 0, header->sectionSize(column), header->height());
                option.section = column;
                option.sortIndicator = QStyleOptionHeader::SortDown;
                option.text =
                    list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
                const QRect label =
                    header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
                const QRect arrow =
                    header->style()->subElementRect(QStyle::SE_HeaderArrow, &option, header);
                // A style that puts the arrow beside the text takes its room from the
                // label; one that puts it above the text does not.
                const int room =
                    arrow.left() > label.center().x() ? arrow.left() - label.left() : label.width();
                QVERIFY2(
                    header->fontMetrics().horizontalAdvance(option.text) <= room,
                    qPrintable(QStringLiteral("%1: %2 of %3 px")
                                   .arg(option.text)
                                   .arg(room)
                                   .arg(header->fontMetrics().horizontalAdvance(option.text))));
            }
        }
        // A rule's bold on an established connection.
        ReportListModel* model = vistrel_->ConnectPage()->Model();
        for (int i = 0; i < model->RowCount(); ++i) {
            const auto* entry = static_cast<const ConnectionEntry*>(model->RowAt(i)->data);
            if (entry->state == platform::kStateEstablished) {
                model->SetBold(model->RowAt(i), true);
                const QModelIndex state = model->index(i, CConnectPage::kState);
                QStyleOptionViewItem option;
                option.initFrom(ConnectionList());
                option.font = ConnectionList()->font();
                option.features |= QStyleOptionViewItem::HasDisplay;
                const QSize needed = ConnectionList()->itemDelegate()->sizeHint(option, state);
                QVERIFY2(needed.width() < ConnectionList()->columnWidth(CConnectPage::kState),
                         qPrintable(QString::number(needed.width())));
            }
        }
    }

    // The hint about UDP endpoints shows while the editor's rule has a remote condition
    // and is not for TCP only.
    void udpHintForRemoteConditions() {
        MakeWindow();
        CConMonitorPage* page = vistrel_->MonitorPage();
        vistrel_->Tabs()->setCurrentIndex(CVistrelPage::kMonitorTab);
        struct Case {
            const char* what;
            int edit;      // 3 remote address, 4 remote port, 6 host name; -1 none
            int protocol;  // combo index: 0 any, 1 TCP, 2 UDP
            bool shown;
        };
        const Case cases[] = {
            {"no remote condition", -1, 0, false},  {"local port only", 2, 0, false},
            {"remote address, any", 3, 0, true},    {"remote port, any", 4, 0, true},
            {"host name, any", 6, 0, true},         {"remote port, UDP", 4, 2, true},
            {"remote port, TCP only", 4, 1, false},
        };
        for (const Case& c : cases) {
            for (int i = 1; i < 7; ++i) {
                page->Edit(i)->clear();
            }
            page->ProtocolCombo()->setCurrentIndex(c.protocol);
            if (c.edit >= 0) {
                page->Edit(c.edit)->setText(QStringLiteral("443"));
            }
            QVERIFY2(page->UdpHint()->isVisible() == c.shown, c.what);
        }
    }

    // The PID column sorts by number both ways; rows without a known owner stay last.
    void pidColumnSorts() {
        MakeWindow();
        CConnectPage* connections = vistrel_->ConnectPage();
        ReportListModel* model = connections->Model();
        QCOMPARE(model->RowCount(), 4);
        auto pids = [model] {
            QList<uint32_t> out;
            for (int i = 0; i < model->RowCount(); ++i) {
                out << static_cast<const ConnectionEntry*>(model->RowAt(i)->data)->pid;
            }
            return out;
        };
        connections->Sort(CConnectPage::kPid, true);
        QCOMPARE(pids(), (QList<uint32_t>{20, 300, 300, platform::kUnknownPid}));
        QVERIFY(ConnectionList()->horizontalHeader()->isSortIndicatorShown());
        connections->Sort(CConnectPage::kPid, false);
        QCOMPARE(pids(), (QList<uint32_t>{300, 300, 20, platform::kUnknownPid}));
    }

    // Tab leaves the list; Ctrl+Tab, Ctrl+PgDn and back switch the tabs from inside a list;
    // Ctrl+F goes to the filter; Ctrl+C copies the selected row as the Copy command does;
    // Shift+F10 opens the row menu.
    void keyboard() {
        MakeWindow();
        CExtReportCtrl* list = ConnectionList();
        list->setFocus();
        list->SetSelectionMark(1);
        QVERIFY(list->hasFocus());

        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        const QString byKey = QGuiApplication::clipboard()->text();
        QGuiApplication::clipboard()->clear();
        vistrel_->ConnectPage()->CopyFromList(-1);
        QCOMPARE(byKey, QGuiApplication::clipboard()->text());
        QVERIFY(byKey.contains(QStringLiteral(", ")));

        QMenu* menu = vistrel_->ConnectPage()->ContextMenu();
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        QApplication::setActiveWindow(vistrel_.get());
        QVERIFY(QTest::qWaitForWindowActive(vistrel_.get()));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(vistrel_->ConnectPage()->FilterEdit()->hasFocus());

        list->setFocus();
        const int before = list->currentIndex().column();
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        QCOMPARE(list->currentIndex().column(), before);

        QTabWidget* tabs = vistrel_->Tabs();
        list->setFocus();
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int tab;
        };
        const Step steps[] = {
            {Qt::Key_Tab, Qt::ControlModifier, CVistrelPage::kStatisticsTab},
            {Qt::Key_PageDown, Qt::ControlModifier, CVistrelPage::kMonitorTab},
            {Qt::Key_PageUp, Qt::ControlModifier, CVistrelPage::kStatisticsTab},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
             CVistrelPage::kConnectionsTab},
            {Qt::Key_PageUp, Qt::ControlModifier, CVistrelPage::kLogManagerTab},
        };
        for (const Step& step : steps) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, step.key, step.modifiers);
            QCOMPARE(tabs->currentIndex(), step.tab);
        }
    }

private:
    static QColor ToQColorForTest(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
};

QTEST_MAIN(LookAndKeysTest)
#include "LookAndKeysTest.moc"
