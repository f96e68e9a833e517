#pragma once

#include <QObject>

class CCorvantDlg;
class CSystemTools;
class CUpdateController;

// The main window's commands that open dialogs, tools, help and the update check: Options,
// Language, the Tools menu, Contents and the tray's Help, Support, Check Updates Now and
// About, with the update schedule.
class CMainCommands : public QObject {
    Q_OBJECT
public:
    // Wires the commands of the window's menus, tray menu and tool bar.
    explicit CMainCommands(CCorvantDlg& window);
    ~CMainCommands() override;

    void RunOptions(bool onLanguagePage);
    void RunUpdateSchedule();
    CUpdateController& Updates() { return *updates_; }

private:
    void Wire(int command, void (CMainCommands::*slot)());
    void OnOptions() { RunOptions(false); }
    void OnLanguage() { RunOptions(true); }
    void OnSystemMonitor();
    void OnTerminal();
    void OnSettingsFile();
    void OnHelp();
    void OnSupport();
    void OnCheckUpdates();
    void OnAbout();

    CCorvantDlg& window_;
    CSystemTools* tools_;
    CUpdateController* updates_;
};
