#pragma once

#include <QObject>
#include <QString>
#include <memory>

class CCorvantDlg;
class SignalWatcher;
class ConnectionLog;
#include "core/app/ISettingsBackend.h"

// The application: brings the subsystems up in their order, runs the main window for
// the whole life of the program and takes everything down again.
class CCorvantApp : public QObject {
    Q_OBJECT
public:
    // Settings live in `backend`; without one, in the user's settings file.
    explicit CCorvantApp(std::unique_ptr<ISettingsBackend> backend = nullptr);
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
    // The connection log lives from before the window to after it, so that every event
    // of the window's life is written.
    std::unique_ptr<ConnectionLog> log_;
    std::unique_ptr<CCorvantDlg> dlg_;
    SignalWatcher* signals_;
    bool acceleratorsActive_ = false;
    bool terminationRequested_ = false;
};
