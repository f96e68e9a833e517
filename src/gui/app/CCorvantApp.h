#pragma once

#include <QObject>
#include <QString>
#include <memory>

class CCorvantDlg;
class SignalWatcher;
class ConnectionLog;
class ConnectionManager;
#include "core/app/ISettingsBackend.h"
#include "platform/ConnectionTables.h"

// The application: brings the subsystems up in their order, runs the main window for
// the whole life of the program and takes everything down again.
class CCorvantApp : public QObject {
    Q_OBJECT
public:
    // Settings live in `backend`; without one, in the user's settings file. The window
    // shows the connections of `tables`; without them, those of the system's tables.
    explicit CCorvantApp(std::unique_ptr<ISettingsBackend> backend = nullptr,
                         std::unique_ptr<platform::IConnectionTables> tables = nullptr);
    ~CCorvantApp() override;

    // The start-up up to and with the main window's start. False: the program ends.
    bool InitInstance();
    // InitInstance, the main window's life and the shutdown; the exit code.
    int Run();

    CCorvantDlg* MainWindow() const { return dlg_.get(); }
    bool AcceleratorsActive() const { return acceleratorsActive_; }

    static constexpr const char* kAgentCaption = "Vistrel Agent";

protected:
    // A message box without owner, with the error icon.
    virtual void ShowError(const QString& caption, const QString& text);

private:
    void LoadCountryDatabase();

    std::unique_ptr<ISettingsBackend> backend_;
    // The tables and the manager over them outlive the window that shows their entries.
    std::unique_ptr<platform::IConnectionTables> tables_;
    std::unique_ptr<ConnectionManager> manager_;
    // The connection log lives from before the window to after it, so that every event
    // of the window's life is written.
    std::unique_ptr<ConnectionLog> log_;
    std::unique_ptr<CCorvantDlg> dlg_;
    SignalWatcher* signals_;
    bool acceleratorsActive_ = false;
    bool terminationRequested_ = false;
};
