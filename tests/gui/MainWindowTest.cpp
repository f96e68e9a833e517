#include <QAction>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/app/MemorySettingsBackend.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/Translator.h"
#include "gui/app/CCorvantDlg.h"

// The main window's visibility rules on a display without a tray host (offscreen).
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<platform::IConnectionTables> tables_;
    std::unique_ptr<ConnectionManager> manager_;
    std::unique_ptr<CCorvantDlg> dlg_;

    CCorvantDlg& Start() {
        dlg_ = std::make_unique<CCorvantDlg>(*manager_);
        dlg_->Init();
        dlg_->show();
        return *dlg_;
    }

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        QVERIFY(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
        tables_ = platform::CreateConnectionTables();
    }

    void init() {
        Settings().SetBackend(std::make_unique<MemorySettingsBackend>());
        Settings().vistrel.autoRefresh.Assign(0);
        manager_ = std::make_unique<ConnectionManager>(*tables_);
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
        QVERIFY(!dlg.TrayUsable() || QSystemTrayIcon::isSystemTrayAvailable());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.windowState() & Qt::WindowMinimized, 3000);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.IsShown());
    }

    void staysNormalWithoutMinimize() {
        Settings().general.minimize.Assign(0);
        CCorvantDlg& dlg = Start();
        QTest::qWait(300);
        QVERIFY(!(dlg.windowState() & Qt::WindowMinimized));
        // Escape never closes the main window.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
    }

    void topmostToggles() {
        CCorvantDlg& dlg = Start();
        QAction* topmost = dlg.CommandAction(32928);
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
