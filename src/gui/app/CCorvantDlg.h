#pragma once

#include <QBasicTimer>
#include <QHash>
#include <QMainWindow>

#include "core/app/SettingsStore.h"

class MainWindowCommands;
class CQuorToolBar;
class ConnectionLog;
class ConnectionManager;
class CVistrelPage;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The main window: menu bar, tool bar, the tab container with its status bar, the tray
// icon, the window placement and the visibility rules.
class CCorvantDlg : public QMainWindow {
    Q_OBJECT
public:
    // Shows the connections of `manager` and logs their events to `log`, which must
    // outlive the window.
    CCorvantDlg(ConnectionManager& manager, ConnectionLog& log, QWidget* parent = nullptr);
    ~CCorvantDlg() override;

    // The window's start: bars, pages, placement, texts. False when the bars could not
    // be made; the window then stays as far as it got.
    bool Init();
    // The shutdown steps that precede the destruction of the windows.
    void OnDestroy();

    CVistrelPage* VistrelPage() const { return page_; }
    CQuorToolBar* ToolBar() const { return toolBar_; }
    MainWindowCommands* MainCommands() const { return mainCommands_; }
    QAction* CommandAction(int command) const { return commands_.value(command); }
    QSystemTrayIcon* Tray() const { return tray_; }
    bool TrayUsable() const;
    bool IsShown() const { return shown_; }
    bool IsExiting() const { return exiting_; }
    // The start-up step (minimize or hide when the settings say so) has run.
    bool StartUpDone() const { return !startTimer_.isActive(); }

    // The normal rectangle, show command and flags of the window.
    WindowPlacement Placement() const;
    // False (nothing changed) for a placement that is no usable rectangle.
    bool RestorePlacement(const WindowPlacement& placement);
    // The size of a window without a stored placement: fitted to the screen.
    QSize DefaultSize() const;
    // Shows the window for the first time, maximized when it was left so.
    void ShowAsPlaced();

public slots:
    // The "E&xit" command: the program ends whatever windows are open (closing is not
    // turned into hiding); the shutdown follows when the main loop has returned.
    void Exit();
    // A termination signal: Exit, without any question during the shutdown.
    void Terminate(int signalNumber);
    void Restore();
    void ApplyTexts();
    // Asks for a path and sends the save request to the page on screen.
    void SaveReport();

signals:
    void MsgRefresh();
    void MsgOptions();
    void MsgSaveReport(const QString& path);
    void MsgUpdate();
    void MsgUpdateStatus();

protected:
    // A message box with the error icon.
    virtual void ShowError(const QString& text);
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, int command, int textId, const QKeySequence& key = {});
    void BuildMenus();
    void BuildTray();
    void OnTrayActivated(int reason);
    void SetTopmost(bool topmost);
    void HideToTray();
    void UpdateConnectionCommands();

    ConnectionManager& manager_;
    ConnectionLog& log_;
    CQuorToolBar* toolBar_ = nullptr;
    CVistrelPage* page_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    MainWindowCommands* mainCommands_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QList<QMenu*> topMenus_;
    QHash<int, QAction*> commands_;
    QHash<int, int> commandTexts_;
    QBasicTimer startTimer_;  // timer 2: start minimized
    bool initialised_ = false;
    bool shown_ = true;
    bool minimized_ = false;
    bool exiting_ = false;
    bool unattended_ = false;  // ended by a signal: the shutdown asks nothing
    bool destroyed_ = false;
    bool restoreMaximized_ = false;
};
