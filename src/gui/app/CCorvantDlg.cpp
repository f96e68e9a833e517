/*
 * Builds and runs the program's main window: its menus, tray icon, toolbar and central page, its
 * placement on screen, and the way it hides, restores and ends. Init must run once after
 * construction, in its fixed order: rules and resolver, tray, menus, placement, toolbar, page,
 * texts, then the update schedule and the start timer. Every command action is kept in two maps
 * keyed by command id, one for the action and one for its text id, and ApplyTexts relabels them
 * all from those maps. Exit only leaves the event loops. OnDestroy then saves settings, rules and
 * placement exactly once, whether it is called from Run or from the destructor.
 */
#include "gui/app/CCorvantDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimerEvent>

#include "core/app/CQuorException.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CQuorResolver.h"
#include "gui/app/CVistrelPage.h"
#include "gui/app/MainWindowCommands.h"
#include "gui/app/RuleToolBar.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/CommandIds.h"
#include "gui/controls/GuiText.h"
#include "gui/logging/CReportSaver.h"
#include "gui/rules/CNotifyPage.h"
#include "gui/rules/CRuleCommands.h"

namespace {

// Location names that tag the trace lines written during start-up and during shutdown.
constexpr const char* kInitLocation = "CCorvantDlg::OnInitDialog";
constexpr const char* kDestroyLocation = "CCorvantDlg::OnDestroy";

// Command ids of the main window.
enum Command {
    kSaveReport = ID_SAVE_REPORT,
    kExit = ID_APP_EXIT,
    kSystemInfo = ID_TOOLS_SYSTEM_MONITOR,
    kCommandPrompt = ID_TOOLS_TERMINAL,
    kRegedit = ID_TOOLS_SETTINGS_FILE,
    kRefresh = ID_REFRESH,
    kTopmost = ID_TOPMOST,
    kLanguage = ID_LANGUAGE,
    kOptions = ID_OPTIONS,
    kContents = ID_HELP_CONTENTS,
    kSupport = ID_SUPPORT,
    kCheckUpdates = ID_CHECK_UPDATES,
    kAbout = ID_APP_ABOUT,
    kRestore = ID_TRAY_RESTORE,
    kTrayHelp = ID_TRAY_HELP,
    kShowContainers = ID_VIEW_SHOW_CONTAINERS,
};

// Show commands of a stored placement.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

}  // namespace

// The icon is set here because BuildTray reuses windowIcon() for the tray icon.
CCorvantDlg::CCorvantDlg(ConnectionManager& manager, ConnectionLog& log, QWidget* parent)
    : QMainWindow(parent), manager_(manager), log_(log) {
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    setObjectName(QStringLiteral("CCorvantDlg"));
}

CCorvantDlg::~CCorvantDlg() {
    OnDestroy();
}

bool CCorvantDlg::Init() {
    TraceLog& trace = TraceLog::Instance();
    // The debug privilege and the optional table functions have no counterpart here:
    // the tables and the process facts need no extra right to be read.
    trace.Write(kInitLocation, "Read monitor config.");
    // The rules are loaded before the page that shows them is created further down.
    RuleCommands::LoadRuleFile(manager_);
    trace.Write(kInitLocation, "Run hostname resolver thread.");
    try {
        CQuorResolver::Instance().Start();
    } catch (const CQuorException&) {
        ShowError(QStringLiteral("Can't run resolving thread"));
    }
    setWindowTitle(QString::fromUtf8(ProductInfo::productTitle));

    trace.Write(kInitLocation, "Init system tray.");
    BuildTray();

    trace.Write(kInitLocation, "Init commands.");
    BuildMenus();

    trace.Write(kInitLocation, "Setup dialog positions.");
    // RestorePlacement overrides this size only when the stored rectangle passes its checks.
    resize(DefaultSize());  // until a placement is stored
    if (const auto placement = Settings().LoadMainPlacement()) {
        RestorePlacement(*placement);
    }

    trace.Write(kInitLocation, "Init dialog bars.");
    toolBar_ = new CQuorToolBar(this);
    toolBar_->LoadToolBar();
    addToolBar(Qt::TopToolBarArea, toolBar_);
    connect(toolBar_->Action(CQuorToolBar::kRefresh), &QAction::triggered, this,
            &CCorvantDlg::MsgRefresh);
    connect(toolBar_->Action(CQuorToolBar::kSaveReport), &QAction::triggered, this,
            &CCorvantDlg::SaveReport);

    trace.Write(kInitLocation, "Init dialog pages.");
    // The page is created after the menus, which is why the containers action checks page_ for
    // null.
    page_ = new CVistrelPage(this, manager_, log_);
    setCentralWidget(page_);
    connect(this, &CCorvantDlg::MsgRefresh, page_, &CVistrelPage::OnMsgRefresh);
    connect(this, &CCorvantDlg::MsgOptions, page_, &CVistrelPage::OnMsgOptions);
    connect(this, &CCorvantDlg::MsgSaveReport, page_, &CVistrelPage::OnMsgSaveReport);
    connect(this, &CCorvantDlg::MsgUpdateStatus, page_, &CVistrelPage::OnMsgUpdateStatus);
    toolBar_->SetupConnectionButtons();
    CConnectPage* connections = page_->ConnectPage();
    connect(toolBar_->Action(CQuorToolBar::kCloseConnection), &QAction::triggered, connections,
            &CConnectPage::CloseSelected);
    connect(connections, &CConnectPage::SelectionChanged, this,
            &CCorvantDlg::UpdateConnectionCommands);
    // The selected row's state changes with the refreshes, not only with the selection.
    connect(connections, &CConnectPage::Refreshed, this, &CCorvantDlg::UpdateConnectionCommands);
    connect(connections, &CConnectPage::RaiseRequested, this, &CCorvantDlg::Restore);
    // Sets the close button's starting state before any selection or refresh signal has arrived.
    UpdateConnectionCommands();
    RuleToolBar::Connect(toolBar_, page_, manager_);

    trace.Write(kInitLocation, "Start translator...");
    ApplyTexts();
    trace.Write(kInitLocation, "  OK");
    mainCommands_ = new MainWindowCommands(*this);

    trace.Write(kInitLocation, "RepositionBars");
    // From here on, OnDestroy saves state. A window whose Init never got this far saves nothing.
    initialised_ = true;

    if (Settings().general.topmost.Get() != 0) {
        SetTopmost(true);
    }
    mainCommands_->RunUpdateSchedule();
    // Polls every 100 ms until the window is visible. timerEvent then applies the start-minimized
    // setting once.
    startTimer_.start(100, this);
    trace.Write(kInitLocation, "Done.");
    return true;
}

QAction* CCorvantDlg::AddCommand(QMenu* menu, int command, int textId, const QKeySequence& key) {
    auto* action = new QAction(this);
    action->setData(command);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (menu) {
        menu->addAction(action);
    }
    // Keys must be unique. insert replaces an entry with the same id, so the tray registers its
    // extra copies under negative ids.
    commands_.insert(command, action);
    commandTexts_.insert(command, textId);
    return action;
}

void CCorvantDlg::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QString());
    QMenu* tools = bar->addMenu(QString());
    QMenu* view = bar->addMenu(QString());
    QMenu* help = bar->addMenu(QString());
    // ApplyTexts titles these menus with IDS_MENU_FILE plus their index. The four title texts must
    // therefore be consecutive in this order: File, Tools, View, Help.
    topMenus_ = {file, tools, view, help};

    QAction* save =
        AddCommand(file, kSaveReport, IDS_CMD_SAVE_REPORT, QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, this, &CCorvantDlg::SaveReport);
    file->addSeparator();
    QAction* exitAction = AddCommand(file, kExit, IDS_CMD_EXIT);
    connect(exitAction, &QAction::triggered, this, &CCorvantDlg::Exit);

    AddCommand(tools, kSystemInfo, IDS_CMD_SYSTEM_MONITOR);
    AddCommand(tools, kCommandPrompt, IDS_CMD_TERMINAL);
    AddCommand(tools, kRegedit, IDS_CMD_EDIT_SETTINGS);

    QAction* refresh = AddCommand(view, kRefresh, IDS_CMD_REFRESH, QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, &CCorvantDlg::MsgRefresh);
    QAction* topmost = AddCommand(view, kTopmost, IDS_CMD_TOPMOST);
    topmost->setCheckable(true);
    topmost->setChecked(Settings().general.topmost.Get() != 0);
    connect(topmost, &QAction::triggered, this, [this](bool on) {
        Settings().general.topmost.Set(on ? 1 : 0);
        SetTopmost(on);
    });
    // Containers' own sockets: other network namespaces, read less often than the host's.
    QAction* containers = AddCommand(view, kShowContainers, IDS_CMD_SHOW_CONTAINERS);
    containers->setCheckable(true);
    containers->setChecked(Settings().vistrel.showContainers.Get() != 0);
    connect(containers, &QAction::triggered, this, [this](bool on) {
        Settings().vistrel.showContainers.Set(on ? 1 : 0);
        if (page_ != nullptr) {
            page_->ConnectPage()->ApplyShowContainers();
            page_->ConnectPage()->RequestRefresh();
        }
    });
    view->addSeparator();
    AddCommand(view, kLanguage, IDS_CMD_LANGUAGE);
    AddCommand(view, kOptions, IDS_CMD_OPTIONS);

    AddCommand(help, kContents, IDS_CMD_HELP_CONTENTS, QKeySequence(Qt::Key_F1));
    AddCommand(help, kSupport, IDS_CMD_SUPPORT);
    AddCommand(help, kCheckUpdates, IDS_CMD_CHECK_UPDATES);
    help->addSeparator();
    AddCommand(help, kAbout, IDS_CMD_ABOUT);
}

void CCorvantDlg::SaveReport() {
    const QString path = ReportSaver::AskReportPath(this);
    // An empty path means the user cancelled, and no report is written.
    if (!path.isEmpty()) {
        emit MsgSaveReport(path);
    }
}

void CCorvantDlg::BuildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;  // no tray host: the window never hides to a tray that is not there
    }
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QString::fromUtf8(ProductInfo::productTitle));
    trayMenu_ = new QMenu(this);
    QAction* restore = AddCommand(trayMenu_, kRestore, IDS_CMD_RESTORE);
    connect(restore, &QAction::triggered, this, &CCorvantDlg::Restore);
    trayMenu_->setDefaultAction(restore);
    AddCommand(trayMenu_, kTrayHelp, IDS_CMD_TRAY_HELP);
    QAction* about = new QAction(this);
    trayMenu_->addAction(about);
    about->setData(kAbout);
    // Stored under the negated id so that this tray copy does not replace the Help menu's entry in
    // the maps, while its data still carries kAbout.
    commandTexts_.insert(-kAbout, IDS_CMD_ABOUT);
    commands_.insert(-kAbout, about);
    trayMenu_->addSeparator();
    QAction* exitAction = new QAction(this);
    trayMenu_->addAction(exitAction);
    commands_.insert(-kExit, exitAction);
    commandTexts_.insert(-kExit, IDS_CMD_EXIT);
    connect(exitAction, &QAction::triggered, this, &CCorvantDlg::Exit);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayActivated(reason); });
    tray_->show();
}

bool CCorvantDlg::TrayUsable() const {
    return tray_ && tray_->isVisible();
}

void CCorvantDlg::ApplyTexts() {
    // Missing text ids are read from commandTexts_ with value(), so every action added to
    // commands_ needs a matching text entry.
    for (auto it = commands_.constBegin(); it != commands_.constEnd(); ++it) {
        it.value()->setText(Tr(commandTexts_.value(it.key())));
    }
    for (int p = 0; p < topMenus_.size(); ++p) {
        topMenus_[p]->setTitle(Tr(IDS_MENU_FILE + p));
    }
    if (toolBar_) {
        toolBar_->ApplyTexts();
    }
    if (page_) {
        page_->ApplyTexts();
    }
}

void CCorvantDlg::UpdateConnectionCommands() {
    if (toolBar_ && page_) {
        toolBar_->Action(CQuorToolBar::kCloseConnection)
            ->setEnabled(page_->ConnectPage()->CanCloseSelected());
    }
}

void CCorvantDlg::SetTopmost(bool topmost) {
    // Changing window flags hides a visible Qt window, so a window that was showing is shown
    // again.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) {
        show();
    }
    // value() returns null when the Topmost action has not been created yet.
    if (QAction* action = commands_.value(kTopmost)) {
        action->setChecked(topmost);
    }
}

void CCorvantDlg::ShowError(const QString& text) {
    QMessageBox::critical(this, QString::fromUtf8(ProductInfo::productTitle), text);
}

void CCorvantDlg::Exit() {
    exiting_ = true;
    // Whatever else is open (the notification popup, a dialog, a menu) the program ends:
    // asking the windows to close one by one lets any of them keep it running, hidden.
    // Every event loop, nested ones included, is left; Run then saves and shuts down.
    hide();
    if (tray_) {
        tray_->hide();
    }
    CNotifyPage::DiscardInstance();
    // Only a running loop is left: exit() would also turn away every loop started after it
    // until the main loop returns, and Run does not start the main loop of an exiting window.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

void CCorvantDlg::Terminate(int /*signalNumber*/) {
    // Nobody may be there to answer a question (the session is ending): none is asked.
    unattended_ = true;
    Exit();
}

void CCorvantDlg::Restore() {
    showNormal();
    shown_ = true;
    raise();
    activateWindow();
}

void CCorvantDlg::HideToTray() {
    // Without a visible tray icon, hiding would leave no way back, so the window is minimized
    // instead.
    if (TrayUsable()) {
        hide();
        shown_ = false;
    } else if (!isMinimized()) {
        showMinimized();
    }
}

// Only a plain activation (Trigger) is handled; the context menu and double clicks are ignored
// here.
void CCorvantDlg::OnTrayActivated(int reason) {
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    // With hiding on, shown_ toggles between the tray and the screen. Without it, a click restores
    // a minimized window and minimizes any other.
    if ((Settings().general.hide.Get() != 0)) {
        if (shown_) {
            HideToTray();
        } else {
            Restore();
        }
    } else if (minimized_ || isMinimized()) {
        Restore();
    } else {
        showMinimized();
    }
}

void CCorvantDlg::closeEvent(QCloseEvent* event) {
    // Without a tray to hide to the window is minimized, as "Hide" does: closing it
    // never ends a program that was asked to stay.
    if ((Settings().general.minimizeWhenClose.Get() != 0) && !exiting_) {
        HideToTray();
        event->ignore();
        return;
    }
    event->accept();
    Exit();
}

void CCorvantDlg::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const bool nowMinimized = isMinimized();
        // Acts only on the change into the minimized state, not on every state change while it
        // stays minimized.
        const bool became = nowMinimized && !minimized_;
        minimized_ = nowMinimized;
        if (became && (Settings().general.hide.Get() != 0) && TrayUsable()) {
            // Hiding from inside the state change confuses some window managers.
            QMetaObject::invokeMethod(
                this, [this] { HideToTray(); }, Qt::QueuedConnection);
        }
    }
}

void CCorvantDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != startTimer_.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    // The timer keeps running until the first tick at which the window is visible, so a window
    // shown late is still minimized or hidden once.
    if (!isVisible()) {
        return;
    }
    startTimer_.stop();
    if (Settings().general.minimize.Get() != 0) {
        if ((Settings().general.hide.Get() != 0)) {
            HideToTray();
        } else {
            showMinimized();
        }
    }
}

void CCorvantDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // Escape never closes the main window
        return;
    }
    QMainWindow::keyPressEvent(event);
}

WindowPlacement CCorvantDlg::Placement() const {
    // A maximized or minimized window stores its normal rectangle, so restoring it brings back the
    // size from before the state change.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    WindowPlacement placement;
    placement.left = normal.left();
    placement.top = normal.top();
    // Right and bottom are stored as left plus width. For example, a rectangle at (100, 50) sized
    // 800×600 gives a right of 900 and a bottom of 650.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    placement.showCommand =
        isMaximized() ? kShowMaximized : (isMinimized() ? kShowMinimized : kShowNormal);
    placement.flags = 0;
    return placement;
}

bool CCorvantDlg::RestorePlacement(const WindowPlacement& placement) {
    // Computed in 64 bits so that extreme stored coordinates cannot overflow the subtraction.
    const int64_t width = int64_t{placement.right} - placement.left;
    const int64_t height = int64_t{placement.bottom} - placement.top;
    // A rectangle outside these limits is rejected, and the window keeps the default size that
    // Init set.
    if (width < 50 || height < 50 || width > 100000 || height > 100000) {
        return false;
    }
    QRect rect(placement.left, placement.top, static_cast<int>(width), static_cast<int>(height));
    // A window placed off every screen comes back onto the primary one.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Any overlap with one screen's available area counts as on screen.
        onScreen = onScreen || screen->availableGeometry().intersects(rect);
    }
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The size is cut to the primary screen before the window moves to that screen's top-left
        // corner.
        rect.setSize(rect.size().boundedTo(area.size()));
        rect.moveTopLeft(area.topLeft());
    }
    // A window larger than the screen it is on is cut to that screen.
    const QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen) {
        screen = QGuiApplication::screenAt(rect.topLeft());
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        rect.setSize(rect.size().boundedTo(screen->availableGeometry().size()));
    }
    setGeometry(rect);
    // The start-up shows the window; a maximized one comes back maximized.
    restoreMaximized_ = placement.showCommand == kShowMaximized;
    return true;
}

QSize CCorvantDlg::DefaultSize() const {
    // For example, an available area of 1024×600 gives a limit of 921×540, so the window starts at
    // 921×540. On a 1920×1040 area the limit is 1728×936, and 960×600 stays.
    QSize size(960, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Room for the window frame and the desktop's panels.
        const QSize area = screen->availableGeometry().size();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    return size;
}

void CCorvantDlg::ShowAsPlaced() {
    // Set by RestorePlacement; otherwise the window opens at its current geometry.
    if (restoreMaximized_) {
        showMaximized();
    } else {
        show();
    }
}

void CCorvantDlg::OnDestroy() {
    // Run and the destructor both call this, and the flag makes the second call do nothing.
    if (destroyed_ || !initialised_) {
        return;
    }
    destroyed_ = true;
    TraceLog& trace = TraceLog::Instance();
    trace.Write(kDestroyLocation, "Save settings...");
    Settings().SaveGeneral();
    // The last argument is false after Terminate, so saving the rules asks nothing of a user who
    // may not be there.
    RuleCommands::SaveRuleFile(manager_, this, !unattended_);
    trace.Write(kDestroyLocation, "Aborting Resolver...");
    // The resolver is stopped here, before the window and the objects it serves are destroyed.
    CQuorResolver::Instance().Shutdown();
    trace.Write(kDestroyLocation, "  Done!");
    Settings().SaveMainPlacement(Placement());
    if (page_) {
        page_->ConnectPage()->SaveState();
    }
    if (tray_) {
        tray_->hide();
    }
}
