#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

#include "core/engine/ControlRequest.h"
#include "gui/connections/CAdminRightsDlg.h"

class ConnectionEntry;
class QProcess;
class QWidget;

// Carries out the close and terminate commands the user gives, with the rights they need,
// and always ends visibly: a status text when done, a message that says why not otherwise.
// Without the right, the rights dialog asks first; "Yes" runs the one operation through
// the privileged helper started by pkexec, without blocking the window.
class ConnectionControlCommands : public QObject {
    Q_OBJECT
public:
    explicit ConnectionControlCommands(QWidget* window);
    ~ConnectionControlCommands() override;

    void Close(const ConnectionEntry& entry);
    // Ends the process only while the PID names the process that started at startTime.
    void Terminate(uint32_t pid, uint64_t startTime);
    void Run(const ControlRequest& request);

    // True while an operation waits for the helper.
    bool Busy() const { return process_ != nullptr; }

    // The programs of the elevated path: pkexec and the helper (found by default).
    void SetPrograms(const QString& launcher, const QString& helper);
    // The helper beside the program (as built), else where it is installed.
    static QString DefaultHelperPath();

signals:
    // A short text for the status bar.
    void StatusText(const QString& text);
    // The operation has ended: done (the lists may refresh at once) or not.
    void Finished(bool done);

protected:
    // A message box with the warning icon; the text is shown as plain text.
    virtual void ShowMessage(const QString& caption, const QString& text);
    virtual AdminDecision AskForRights();
    // Whether the program can carry the request out itself.
    virtual bool HasRight(const ControlRequest& request) { return HasRightsFor(request); }

private:
    void Elevate(const ControlRequest& request);
    void OnHelperFinished(int exitCode, bool crashed);
    void Report(const ControlRequest& request, ControlOutcome outcome);
    static QString Describe(const ControlRequest& request);
    // What to add to the failure text: the cause (polkit not running) and the launcher's
    // own last words on standard error.
    static QString FailureReason(const QString& errorOutput);

    static constexpr qsizetype kMaxErrorText = 4096;

    QWidget* window_;
    QProcess* process_ = nullptr;
    ControlRequest pending_;
    QByteArray errorText_;  // what the launcher and helper wrote to standard error
    QString launcher_;
    QString helper_;
};
