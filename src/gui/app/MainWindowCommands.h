#pragma once

#include <QObject>

class CCorvantDlg;
class SystemTools;
class UpdateController;

// The main window's commands that open dialogs, tools, help and the update check: Options,
// Language, the Tools menu, Contents and the tray's Help, Support, Check Updates Now and
// About, with the update schedule.
class MainWindowCommands : public QObject {
    Q_OBJECT
public:
    // Wires the commands of the window's menus, tray menu and tool bar.
    explicit MainWindowCommands(CCorvantDlg& window);
    ~MainWindowCommands() override;

    void RunOptions(bool onLanguagePage);
    void RunUpdateSchedule();
    UpdateController& Updates() { return *updates_; }

private:
    void Wire(int command, void (MainWindowCommands::*slot)());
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
    SystemTools* tools_;
    UpdateController* updates_;
};
