#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../support/FakeSockets.h"
#include "../support/GuiTestHome.h"
#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/app/CVistrelPage.h"
#include "gui/connections/CConnectPage.h"
#include "gui/connections/CConnectPropertyPage.h"
#include "gui/connections/CProcessPropertyPage.h"
#include "gui/connections/PropertyPaneTabs.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/CommandIds.h"

// The main window's visibility rules on a display without a tray host (offscreen).
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // A few sockets for the list; a case adds those it looks at.
    std::unique_ptr<FakeSockets> sockets_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CCorvantDlg> dlg_;

    CCorvantDlg& Start() {
        dlg_ = std::make_unique<CCorvantDlg>(*manager_, TestConnectionLog());
        dlg_->Init();
        dlg_->show();
        // The list fills off the GUI thread after the window shows.
        const bool filled = QTest::qWaitFor(
            [this] { return !dlg_->VistrelPage()->ConnectPage()->SnapshotInFlight(); }, 20000);
        if (!filled) {
            qWarning("the list did not fill within 20 s");
        }
        return *dlg_;
    }

    // The first `linesShown` lines of the page's form are on screen whole; no line of it is
    // squeezed below its size or laid over the next.
    void ExpectWholeLines(QWidget* page, int linesShown) {
        auto* form = page->findChild<QFormLayout*>();
        QVERIFY(form);
        QRect previous;
        for (int i = 0; i < form->rowCount(); ++i) {
            QWidget* edit = form->itemAt(i, QFormLayout::FieldRole)->widget();
            auto* label = qobject_cast<QLabel*>(form->labelForField(edit));
            QVERIFY(label);
            // Whole lines, one under the other.
            QVERIFY2(edit->height() >= edit->minimumSizeHint().height(), qPrintable(label->text()));
            QVERIFY2(label->height() >= label->minimumSizeHint().height(),
                     qPrintable(label->text()));
            const QRect line = QRect(edit->mapTo(page, QPoint(0, 0)), edit->size())
                                   .united(QRect(label->mapTo(page, QPoint(0, 0)), label->size()));
            QVERIFY2(!line.intersects(previous), qPrintable(label->text()));
            previous = line;
            if (i < linesShown) {
                QVERIFY2(edit->visibleRegion().boundingRect() == edit->rect() &&
                             label->visibleRegion().boundingRect() == label->rect(),
                         qPrintable(QStringLiteral("line %1 (%2) is not fully shown")
                                        .arg(i)
                                        .arg(label->text())));
            }
        }
    }

private slots:
    void initTestCase() { QVERIFY(UseTestHome(home_)); }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        sockets_ = std::make_unique<FakeSockets>();
        sockets_->Connect();
        sockets_->Listen(FakeSockets::kV6);
        sockets_->Udp();
        manager_ = std::make_unique<ConnectionManager>(*sockets_);
    }

    void cleanup() {
        dlg_->OnDestroy();
        dlg_.reset();
        manager_.reset();
    }

    // "Minimize" set: the window is minimized once it is visible; with "Hide" set and no
    // tray to hide to, it is minimized as well, never hidden.
    void startMinimized_data() {
        QTest::addColumn<int>("hide");
        QTest::newRow("minimize") << 0;
        QTest::newRow("hide without a tray") << 1;
    }

    void startMinimized() {
        QFETCH(int, hide);
        Settings().general.minimize.Assign(1);
        Settings().general.hide.Assign(hide);
        CCorvantDlg& dlg = Start();
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QSKIP("a tray host runs on this display: these cases are about a display without");
        }
        QVERIFY(!dlg.TrayUsable());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.windowState() & Qt::WindowMinimized, 3000);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.IsShown());
    }

    // The property pane of a new user's window: at the default size (960 x 600) it shows
    // the first lines of the connection (the rest scrolls), at 1200 x 900 all of them;
    // never a line cut short or laid over the next.
    void propertyPaneShowsItsLines_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("linesShown");
        QTest::newRow("960 x 600") << QSize(960, 600) << 2;
        QTest::newRow("1200 x 900") << QSize(1200, 900) << int(CConnectPropertyPage::kFieldCount);
    }

    void propertyPaneShowsItsLines() {
        QFETCH(QSize, size);
        QFETCH(int, linesShown);
        Settings().vistrel.showProperty.Assign(1);
        dlg_ = std::make_unique<CCorvantDlg>(*manager_, TestConnectionLog());
        dlg_->Init();
        dlg_->resize(size);
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg_->VistrelPage()->ConnectPage()->SnapshotInFlight(), 20000);
        QCOMPARE(dlg_->size(), size);
        // The pane shows the facts of the selected connection.
        CConnectPage* connections = dlg_->VistrelPage()->ConnectPage();
        int connected = -1;
        for (int row = 0; row < connections->Model()->RowCount() && connected < 0; ++row) {
            if (connections->Model()->index(row, CConnectPage::kState).data() ==
                QStringLiteral("ESTABLISHED")) {
                connected = row;
            }
        }
        QVERIFY(connected >= 0);
        connections->List()->SetSelectionMark(connected);
        PropertyPaneTabs* panes = dlg_->VistrelPage()->ConnectPage()->PropertyPages();
        QWidget* page = panes->ConnectionPage();
        QTRY_VERIFY(page->isVisible());
        ExpectWholeLines(page, linesShown);
        // The process page's ten lines (under its tool bar) alike, the first two at least.
        auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
        QVERIFY(tabs);
        tabs->setCurrentWidget(panes->ProcessPage());
        QTRY_VERIFY(panes->ProcessPage()->isVisible());
        ExpectWholeLines(panes->ProcessPage(), 2);
    }

    // "Minimize to tray instead of close" without a tray host minimizes: the window
    // stays and the program goes on; Exit still ends it.
    void closeMinimizesWithoutATray() {
        Settings().general.minimizeWhenClose.Assign(1);
        CCorvantDlg& dlg = Start();
        QVERIFY(!dlg.TrayUsable());
        QVERIFY(!dlg.close());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.windowState() & Qt::WindowMinimized, 3000);
        QVERIFY(dlg.isVisible());
        dlg.Exit();
        QVERIFY(!dlg.isVisible());
    }

    // The tool bar's Close follows the selected row through every refresh, not only
    // through selection changes.
    void closeButtonFollowsRefreshes() {
        const FakeSockets::Pair p = sockets_->Connect();
        const uint16_t clientPort = p.clientPort;
        const uint16_t listenPort = p.listenPort;
        CCorvantDlg& dlg = Start();
        CConnectPage* page = dlg.VistrelPage()->ConnectPage();
        QAction* close = dlg.ToolBar()->Action(CQuorToolBar::kCloseConnection);
        int row = -1;
        for (int i = 0; i < page->Model()->RowCount(); ++i) {
            const auto* e = static_cast<const ConnectionEntry*>(page->Model()->RowAt(i)->data);
            if (e->IsTcp() && e->localPort == clientPort && e->remotePort == listenPort) {
                row = i;
            }
        }
        QVERIFY(row >= 0);
        page->List()->SetSelectionMark(row);
        QVERIFY(close->isEnabled());
        QVERIFY(sockets_->Close(clientPort, listenPort));  // a reset: gone at once
        page->Refresh();
        QVERIFY(page->SelectedEntry());
        QVERIFY(!close->isEnabled());
    }

    // A maximized window comes back maximized; a stored size larger than the screen, and
    // the default size, fit the screen; the status bar does not keep the window wide.
    void sizeAndPlacement() {
        CCorvantDlg& dlg = Start();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(dlg.DefaultSize().width() <= area.width());
        QVERIFY(dlg.DefaultSize().height() <= area.height());
        QVERIFY2(dlg.minimumSizeHint().width() < 480,
                 qPrintable(QString::number(dlg.minimumSizeHint().width())));
        dlg.resize(420, 400);
        QTRY_COMPARE(dlg.width(), 420);

        QVERIFY(
            dlg.RestorePlacement(WindowPlacement{0, 0, area.width() * 3, area.height() * 3, 3, 0}));
        QVERIFY(dlg.width() <= area.width());
        dlg.hide();
        dlg.ShowAsPlaced();
        QTRY_VERIFY(dlg.isMaximized());
        QCOMPARE(dlg.Placement().showCommand, 3);
    }

    void staysNormalWithoutMinimize() {
        Settings().general.minimize.Assign(0);
        CCorvantDlg& dlg = Start();
        QTRY_VERIFY(dlg.StartUpDone());
        QVERIFY(!(dlg.windowState() & Qt::WindowMinimized));
        // Escape never closes the main window.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
    }

    void topmostToggles() {
        CCorvantDlg& dlg = Start();
        QAction* topmost = dlg.CommandAction(ID_TOPMOST);
        QVERIFY(topmost->isCheckable());
        topmost->trigger();
        QCOMPARE(Settings().general.topmost.Get(), 1);
        QVERIFY(Settings().general.topmost.Changed());
        QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(dlg.isVisible());
        topmost->trigger();
        QCOMPARE(Settings().general.topmost.Get(), 0);
        QVERIFY(!(dlg.windowFlags() & Qt::WindowStaysOnTopHint));
    }

    // A stored placement that is no usable rectangle is ignored; one off every screen
    // comes back onto the primary screen.
    void placement() {
        CCorvantDlg& dlg = Start();
        const QRect before = dlg.geometry();
        QVERIFY(!dlg.RestorePlacement(WindowPlacement{10, 10, 5, 5, 1, 0}));
        QCOMPARE(dlg.geometry(), before);
        QVERIFY(dlg.RestorePlacement(WindowPlacement{-50000, -50000, -49200, -49400, 1, 0}));
        QVERIFY(dlg.geometry().left() > -1000);
        QVERIFY(dlg.RestorePlacement(WindowPlacement{40, 50, 840, 650, 1, 0}));
        const WindowPlacement saved = dlg.Placement();
        QCOMPARE(saved, (WindowPlacement{40, 50, 840, 650, 1, 0}));
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
