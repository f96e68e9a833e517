/*
 * Connects the main window's command actions, and the Options and Help buttons of its tool bar, to
 * handlers that open the options dialog, system tools, help, the support page, the update check
 * and the About box. The object is a child of the window, so it goes when the window does. It owns
 * `tools_` and deletes it itself. `updates_` is made with the window as its parent and is not
 * deleted here. The constructor needs the window's actions and tool bar to exist already, because
 * it looks them up only once.
 */
#include "gui/app/CMainCommands.h"

#include <QAction>
#include <QApplication>
#include <QUrl>

#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/controls/CThemeManager.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/options/COptionsDlg.h"
#include "gui/shell/CAboutDlg.h"
#include "gui/shell/CHelp.h"
#include "gui/shell/CShellOpen.h"
#include "gui/shell/CSystemTools.h"
#include "gui/update/CUpdateController.h"

namespace {

// Command ids of the main window (the tray's copies of About and Exit are negative).
enum Command {
    kSystemInfo = 33029,
    kCommandPrompt = 33028,
    kRegedit = 33027,
    kLanguage = 33031,
    kOptions = 32791,
    kContents = 57670,
    kTrayHelp = 57669,
    kSupport = 32836,
    kCheckUpdates = 33011,
    kAbout = 57664,
};

}  // namespace

CMainCommands::CMainCommands(CCorvantDlg& window)
    : QObject(&window),
      window_(window),
      tools_(new CSystemTools),
      updates_(new CUpdateController(&window)) {
    // Each command id the window has no action for is skipped, so a menu that was never built
    // leaves its handler unconnected rather than failing.
    Wire(kSystemInfo, &CMainCommands::OnSystemMonitor);
    Wire(kCommandPrompt, &CMainCommands::OnTerminal);
    Wire(kRegedit, &CMainCommands::OnSettingsFile);
    Wire(kLanguage, &CMainCommands::OnLanguage);
    Wire(kOptions, &CMainCommands::OnOptions);
    Wire(kContents, &CMainCommands::OnHelp);
    // The menu's Contents and the tray's Help both open the same main help topic.
    Wire(kTrayHelp, &CMainCommands::OnHelp);
    Wire(kSupport, &CMainCommands::OnSupport);
    Wire(kCheckUpdates, &CMainCommands::OnCheckUpdates);
    Wire(kAbout, &CMainCommands::OnAbout);
    // The tray's About uses the negated id of the menu's About and runs the same dialog.
    Wire(-kAbout, &CMainCommands::OnAbout);
    // The tool bar can be missing when the window's start stopped early; then only the menu and
    // tray commands are wired.
    if (CQuorToolBar* bar = window_.ToolBar()) {
        for (const auto& [command, slot] :
             {std::pair{int{CQuorToolBar::kOptions}, &CMainCommands::OnOptions},
              std::pair{int{CQuorToolBar::kHelp}, &CMainCommands::OnHelp}}) {
            QAction* action = bar->Action(command);
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, slot);
        }
    }
}

CMainCommands::~CMainCommands() {
    delete tools_;
}

void CMainCommands::Wire(int command, void (CMainCommands::*slot)()) {
    if (QAction* action = window_.CommandAction(command)) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, slot);
    }
}

void CMainCommands::RunOptions(bool onLanguagePage) {
    COptionsDlg dialog(&window_, onLanguagePage);
    // A cancelled dialog changes nothing: no theme, no notice to the pages and no save.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The theme first: the pages take their list colours from it.
    IntSetting& theme = Settings().general.theme;
    if (theme.Changed()) {
        CThemeManager::Apply(theme.Get());
        // Clearing the changed mark keeps the next accepted dialog from applying the same theme
        // again.
        theme.ClearChanged();
    }
    // The pages react to the new options only after the theme is in place, and the settings are
    // saved last, after the update schedule has been rerun with them.
    emit window_.MsgOptions();
    RunUpdateSchedule();
    Settings().SaveGeneral();
    QApplication::restoreOverrideCursor();
}

void CMainCommands::RunUpdateSchedule() {
    updates_->RunSchedule();
}

void CMainCommands::OnSystemMonitor() {
    tools_->Start(CSystemTools::kSystemMonitor, &window_);
}

void CMainCommands::OnTerminal() {
    tools_->Start(CSystemTools::kTerminal, &window_);
}

void CMainCommands::OnSettingsFile() {
    tools_->Start(CSystemTools::kSettingsFile, &window_);
}

void CMainCommands::OnHelp() {
    CHelp::Open(CHelp::kMainTopic, &window_);
}

void CMainCommands::OnSupport() {
    const QUrl url(
        QStringLiteral("http://%1/support/").arg(QString::fromUtf8(ProductInfo::webHost)));
    CShellOpen::OpenOrReport(url, &window_, url.toString());
}

void CMainCommands::OnCheckUpdates() {
    updates_->CheckNow();
}

void CMainCommands::OnAbout() {
    CAboutDlg about(&window_);
    about.exec();
}
