/*
 * Opens URLs and files with the user's programs and says why when that fails. OpenOrReport first
 * uses a test handler if one is set. Otherwise it runs xdg-open as a watched child process, whose
 * exit code and standard error pick the warning once it ends. It falls back to QDesktopServices
 * when xdg-open is not on the path. Reports go to a replaceable message handler or to a modal
 * plain-text warning box. Both handlers live in function-local statics shared by all callers.
 */
#include "gui/shell/ShellOpen.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>

#include "core/app/ProductInfo.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"

namespace {

// xdg-open's exit codes (xdg-utils): the file is missing; no program is set up for it.
constexpr int kOpenerFileMissing = 2;
// Exit code 3 selects the no-program text below; code 2 becomes a not-found report.
constexpr int kOpenerNoProgram = 3;

ShellOpen::Handler& Current() {
    static ShellOpen::Handler handler;
    return handler;
}

ShellOpen::MessageHandler& CurrentMessages() {
    static ShellOpen::MessageHandler handler;
    return handler;
}

void Report(QWidget* parent, int textId, const QString& what, const QString& reason = {}) {
    QString text =
        QString::fromStdString(Text(textId)) + QStringLiteral(" \"") + what + QStringLiteral("\"!");
    if (!reason.isEmpty()) {
        // The reason follows the message after a blank line.
        text += QStringLiteral("\n\n") + reason;
    }
    if (CurrentMessages()) {
        CurrentMessages()(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(ProductInfo::productName), text,
                    QMessageBox::Ok, parent);
    // Plain text, so a path containing "<" is shown as typed; exec is modal, so Report returns
    // only once the box is closed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The last line of the opener's standard error that says something.
QString LastLine(const QByteArray& output) {
    // Keeps the trimmed last non-blank line, capped at 300 characters; output with no such line
    // gives an empty text.
    QString last;
    for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            last = line.trimmed();
        }
    }
    return last.left(300);
}

// Openers still running. Never killed: the generic xdg-open runs the program it starts in
// the foreground, and a browser must not end with this program. Held here, they stay
// reachable until they end.
QList<QProcess*>& Running() {
    static QList<QProcess*> running;
    return running;
}

void WatchOpener(const QString& opener, const QUrl& url, QWidget* parent, const QString& what) {
    // The process has no parent, so closing a dialog cannot end it; the Running list holds it
    // until `done` removes it and schedules its deletion.
    auto* process = new QProcess;
    Running().append(process);
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    // Standard input and output go to the null device; standard error stays piped so its text can
    // be echoed and quoted in the warning.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // If the parent widget is destroyed while the opener runs, the pointer turns null and the
    // warning appears without a parent.
    const QPointer<QWidget> owner(parent);
    // Runs exactly once per process: either on finish or on failure to start.
    auto done = [process, owner, what](bool started, int exitCode) {
        Running().removeOne(process);
        const QByteArray errors = process->readAllStandardError();
        process->deleteLater();
        // A successful open is silent.
        if (started && exitCode == 0) {
            return;
        }
        // The opener's words stay visible for whoever started the program from a terminal.
        std::fwrite(errors.constData(), 1, static_cast<size_t>(errors.size()), stderr);
        if (started && exitCode == kOpenerFileMissing) {
            Report(owner, IDS_ERR_TOOL_FIND, what);
            return;
        }
        // A process that never started, or that exited with 3, gets the no-program text. Any other
        // failure, such as exit code 1, 4 or a crash (-1), gets the generic failure text.
        QString reason =
            Tr(started && exitCode != kOpenerNoProgram ? IDS_OPEN_FAILED : IDS_OPEN_NO_PROGRAM);
        if (const QString line = LastLine(errors); !line.isEmpty()) {
            reason += QStringLiteral("\n(") + line + QLatin1Char(')');
        }
        Report(owner, IDS_ERR_TOOL_START, what, reason);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [done](int exitCode, QProcess::ExitStatus status) {
                         // A crash maps to -1, so it counts as a failure without matching codes 2
                         // or 3.
                         done(true, status == QProcess::NormalExit ? exitCode : -1);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [done](QProcess::ProcessError error) {
                         // Other errors are left to `finished`, which Qt still emits after a
                         // crash; only a start failure has no `finished` to follow.
                         if (error == QProcess::FailedToStart) {
                             done(false, -1);
                         }
                     });
    process->start();
}

}  // namespace

void ShellOpen::ReportNotStarted(QWidget* parent, const QString& what, const QString& reason) {
    Report(parent, IDS_ERR_TOOL_START, what, reason);
}

void ShellOpen::ReportNotFound(QWidget* parent, const QString& what) {
    Report(parent, IDS_ERR_TOOL_FIND, what);
}

bool ShellOpen::Open(const QUrl& url) {
    if (Current()) {
        return Current()(url);
    }
    return QDesktopServices::openUrl(url);
}

void ShellOpen::OpenOrReport(const QUrl& url, QWidget* parent, const QString& what) {
    if (Current()) {
        // With a test handler, a false result gives a warning with no reason text.
        if (!Current()(url)) {
            ReportNotStarted(parent, what);
        }
        return;
    }
    // An invalid URL is reported without starting anything.
    if (!url.isValid()) {
        ReportNotStarted(parent, what);
        return;
    }
    // The opener Qt itself would start on most desktops, run so that its verdict is heard.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        WatchOpener(opener, url, parent, what);
        return;
    }
    // openUrl gives only a yes or no, so the reason given is the generic no-program text.
    if (!QDesktopServices::openUrl(url)) {
        ReportNotStarted(parent, what, Tr(IDS_OPEN_NO_PROGRAM));
    }
}

void ShellOpen::SetHandler(Handler handler) {
    Current() = std::move(handler);
}

void ShellOpen::SetMessageHandler(MessageHandler handler) {
    CurrentMessages() = std::move(handler);
}
