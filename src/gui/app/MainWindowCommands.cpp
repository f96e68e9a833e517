/*
 * Connects the main window's menu, tray and tool bar commands to handlers that open the options
 * dialog, system tools, help, the support page, the update check and the about box. The
 * constructor enables each action it finds and connects it to a member slot. The object is the
 * window's child, so it goes with the window. `tools_` is created without a parent and deleted in
 * the destructor, while `updates_` belongs to the window.
 */
#include "gui/app/MainWindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QUrl>

#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "gui/app/CCorvantDlg.h"
#include "gui/controls/CQuorToolBar.h"
#include "gui/controls/CommandIds.h"
#include "gui/controls/ThemeManager.h"
#include "gui/options/COptionsDlg.h"
#include "gui/shell/CAboutDlg.h"
#include "gui/shell/HelpPages.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/SystemTools.h"
#include "gui/update/UpdateController.h"

namespace {

// Command ids of the main window (the tray's copies of About and Exit are negative).
enum Command {
    kSystemInfo = ID_TOOLS_SYSTEM_MONITOR,
    kCommandPrompt = ID_TOOLS_TERMINAL,
    kRegedit = ID_TOOLS_SETTINGS_FILE,
    kLanguage = ID_LANGUAGE,
    kOptions = ID_OPTIONS,
    kContents = ID_HELP_CONTENTS,
    kTrayHelp = ID_TRAY_HELP,
    kSupport = ID_SUPPORT,
    kCheckUpdates = ID_CHECK_UPDATES,
    kAbout = ID_APP_ABOUT,
};

}  // namespace

MainWindowCommands::MainWindowCommands(CCorvantDlg& window)
    : QObject(&window),
      window_(window),
      tools_(new SystemTools),
      updates_(new UpdateController(&window)) {
    Wire(kSystemInfo, &MainWindowCommands::OnSystemMonitor);
    Wire(kCommandPrompt, &MainWindowCommands::OnTerminal);
    Wire(kRegedit, &MainWindowCommands::OnSettingsFile);
    Wire(kLanguage, &MainWindowCommands::OnLanguage);
    Wire(kOptions, &MainWindowCommands::OnOptions);
    Wire(kContents, &MainWindowCommands::OnHelp);
    // Contents and the tray's Help run the same handler.
    Wire(kTrayHelp, &MainWindowCommands::OnHelp);
    Wire(kSupport, &MainWindowCommands::OnSupport);
    Wire(kCheckUpdates, &MainWindowCommands::OnCheckUpdates);
    Wire(kAbout, &MainWindowCommands::OnAbout);
    // The tray's About is found under the negated id and opens the same dialog.
    Wire(-kAbout, &MainWindowCommands::OnAbout);
    // Without a tool bar, only the menu and tray commands are wired.
    if (CQuorToolBar* bar = window_.ToolBar()) {
        for (const auto& [command, slot] :
             {std::pair{int{CQuorToolBar::kOptions}, &MainWindowCommands::OnOptions},
              std::pair{int{CQuorToolBar::kHelp}, &MainWindowCommands::OnHelp}}) {
            QAction* action = bar->Action(command);
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, slot);
        }
    }
}

MainWindowCommands::~MainWindowCommands() {
    // Only `tools_` is deleted here; `updates_` is deleted by the window as its parent.
    delete tools_;
}

void MainWindowCommands::Wire(int command, void (MainWindowCommands::*slot)()) {
    // An id the window has no action for is skipped, so that command stays unconnected.
    if (QAction* action = window_.CommandAction(command)) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, slot);
    }
}

void MainWindowCommands::RunOptions(bool onLanguagePage) {
    COptionsDlg dialog(&window_, onLanguagePage);
    // A rejected dialog changes nothing: no theme, no notification, no save.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The wait cursor spans every step below; no step returns early, so it is always restored.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The theme first: the pages take their list colours from it.
    IntSetting& theme = Settings().general.theme;
    if (theme.Changed()) {
        ThemeManager::Apply(theme.Get());
        theme.ClearChanged();
    }
    // Pages react only after the theme is in place, so they pick up its colours.
    emit window_.MsgOptions();
    // The schedule is rerun after every accepted dialog, whether or not an update setting changed.
    RunUpdateSchedule();
    // Saved last, once every change has been applied.
    Settings().SaveGeneral();
    QApplication::restoreOverrideCursor();
}

void MainWindowCommands::RunUpdateSchedule() {
    updates_->RunSchedule();
}

void MainWindowCommands::OnSystemMonitor() {
    tools_->Start(SystemTools::kSystemMonitor, &window_);
}

void MainWindowCommands::OnTerminal() {
    tools_->Start(SystemTools::kTerminal, &window_);
}

void MainWindowCommands::OnSettingsFile() {
    tools_->Start(SystemTools::kSettingsFile, &window_);
}

void MainWindowCommands::OnHelp() {
    HelpPages::Open(HelpPages::kMainTopic, &window_);
}

void MainWindowCommands::OnSupport() {
    const QUrl url(
        QStringLiteral("http://%1/support/").arg(QString::fromUtf8(ProductInfo::webHost)));
    ShellOpen::OpenOrReport(url, &window_, url.toString());
}

void MainWindowCommands::OnCheckUpdates() {
    updates_->CheckNow();
}

void MainWindowCommands::OnAbout() {
    // Modal and local: `exec` returns only when the box is closed.
    CAboutDlg about(&window_);
    about.exec();
}
