#include "gui/connections/ConnectionControlCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"
#include "platform/ConnectionCloser.h"

#ifndef RV_LIBEXEC_DIR
#define RV_LIBEXEC_DIR "libexec"
#endif

namespace {

QString Endpoint(const IpAddress& address, uint16_t portNet) {
    const QString text = QString::fromStdString(AddressText(address));
    const QString port = QString::number(NetPortToHost(portNet));
    return address.IsV6() ? QStringLiteral("[%1]:%2").arg(text, port) : text + u':' + port;
}

QString ExecutableIn(const QString& path) {
    const QFileInfo info(path);
    // pkexec matches the policy against the path as given: no "..", no links.
    return info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
}

}  // namespace

ConnectionControlCommands::ConnectionControlCommands(QWidget* window)
    : QObject(window), window_(window), helper_(DefaultHelperPath()) {
    launcher_ = ExecutableIn(QStringLiteral("/usr/bin/pkexec"));
    if (launcher_.isEmpty()) {
        launcher_ = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    }
}

ConnectionControlCommands::~ConnectionControlCommands() {
    if (process_ != nullptr) {
        // The launcher ends with this object (a helper it already started runs to its
        // end); no result is reported to a half-destroyed object.
        process_->disconnect(this);
    }
}

QString ConnectionControlCommands::DefaultHelperPath() {
    // Built, the helper lies beside the program; installed, in the prefix's libexec folder.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = ExecutableIn(folder + QStringLiteral("/reri-vistrel-helper"));
    return !beside.isEmpty() ? beside
                             : ExecutableIn(folder + QStringLiteral("/../" RV_LIBEXEC_DIR
                                                                    "/reri-vistrel-helper"));
}

void ConnectionControlCommands::SetPrograms(const QString& launcher, const QString& helper) {
    launcher_ = launcher;
    helper_ = helper;
}

void ConnectionControlCommands::Close(const ConnectionEntry& entry) {
    Run(ControlRequest::Close(entry));
}

void ConnectionControlCommands::Terminate(uint32_t pid, uint64_t startTime) {
    Run(ControlRequest::Kill(pid, startTime));
}

void ConnectionControlCommands::Run(const ControlRequest& request) {
    if (Busy()) {
        ShowMessage(Describe(request), Tr(IDS_CTL_BUSY));
        emit Finished(false);
        return;
    }
    if (request.kind == ControlRequest::kKill && (request.startTime == 0 || request.pid <= 1)) {
        // No owner known, or one that is never ended: no rights could help.
        Report(request, request.pid == 1 ? ControlOutcome::kProtected : ControlOutcome::kGone);
        return;
    }
    if (HasRight(request)) {
        const auto closer = platform::CreateConnectionCloser();
        const ControlOutcome outcome = ExecuteRequest(request, *closer);
        // A right that the check could not see (another owner behind the same user, a
        // system policy) shows as a refusal: the rights dialog may still help then.
        if (outcome != ControlOutcome::kNotPermitted || IsUserAdmin()) {
            Report(request, outcome);
            return;
        }
    }
    switch (AskForRights()) {
        case AdminDecision::kProceed:  // the rights are there after all: nothing more to try
            Report(request, ControlOutcome::kNotPermitted);
            return;
        case AdminDecision::kCancelled:
            emit StatusText(Tr(IDS_CTL_NOT_DONE));
            emit Finished(false);
            return;
        case AdminDecision::kElevate:
            Elevate(request);
            return;
    }
}

AdminDecision ConnectionControlCommands::AskForRights() {
    return EnsureAdminRights(window_, false);
}

void ConnectionControlCommands::Elevate(const ControlRequest& request) {
    if (launcher_.isEmpty() || helper_.isEmpty()) {
        ShowMessage(Describe(request),
                    Tr(IDS_ADMIN_FAILED) + QStringLiteral("\n\n") + Tr(IDS_CTL_NO_HELPER));
        emit Finished(false);
        return;
    }
    pending_ = request;
    QStringList arguments{helper_};
    for (const std::string& word : request.ToArguments()) {
        arguments << QString::fromStdString(word);
    }
    process_ = new QProcess(this);
    process_->setProgram(launcher_);
    process_->setArguments(arguments);
    // Standard error is read: when pkexec cannot ask (no polkit running), it says why there
    // and nowhere else, and the user must hear it.
    process_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    errorText_.clear();
    connect(process_, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray bytes = process_->readAllStandardError();
        // Still there for whoever started the program from a terminal.
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        if (errorText_.size() < kMaxErrorText) {
            errorText_ += bytes.left(kMaxErrorText - errorText_.size());
        }
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        OnHelperFinished(code, status == QProcess::CrashExit);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            OnHelperFinished(kPkexecFailed, false);
        }
    });
    process_->start();
}

void ConnectionControlCommands::OnHelperFinished(int exitCode, bool crashed) {
    if (process_ == nullptr) {
        return;
    }
    errorText_ += process_->readAllStandardError().left(kMaxErrorText);
    process_->deleteLater();
    process_ = nullptr;
    if (crashed || exitCode == kPkexecNotAuthorized || exitCode == kPkexecFailed) {
        // Refused or dismissed authorisation, no polkit to ask, or no helper to run:
        // nothing was done. The message says why, as pkexec put it.
        ShowMessage(Describe(pending_),
                    Tr(IDS_ADMIN_FAILED) + FailureReason(QString::fromLocal8Bit(errorText_)));
        emit Finished(false);
        return;
    }
    const ControlOutcome outcome =
        exitCode >= 0 && exitCode <= static_cast<int>(ControlOutcome::kFailed)
            ? static_cast<ControlOutcome>(exitCode)
            : ControlOutcome::kFailed;
    Report(pending_, outcome);
}

QString ConnectionControlCommands::FailureReason(const QString& errorOutput) {
    // The last line that says something: pkexec ends with its reason.
    QString last;
    for (const QString& line : errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty()) {
            last = line.trimmed();
        }
    }
    QString reason;
    // "Error getting authority: Error initializing authority: Could not connect: ...": no
    // system bus, or no polkit daemon on it.
    if (errorOutput.contains(QLatin1String("Error getting authority")) ||
        errorOutput.contains(QLatin1String("org.freedesktop.PolicyKit1"))) {
        reason = QStringLiteral("\n\n") + Tr(IDS_CTL_NO_POLKIT);
    }
    if (!last.isEmpty()) {
        reason += QStringLiteral("\n\n") + last.left(300);
    }
    return reason;
}

QString ConnectionControlCommands::Describe(const ControlRequest& request) {
    if (request.kind == ControlRequest::kKill) {
        return Tr(IDS_CTL_END_WHAT) + QStringLiteral(" [ %1 ]").arg(request.pid);
    }
    return Tr(IDS_CTL_CLOSE_WHAT) + QStringLiteral(" ") +
           Endpoint(request.localAddr, request.localPort) + QStringLiteral(" - ") +
           Endpoint(request.remoteAddr, request.remotePort);
}

void ConnectionControlCommands::Report(const ControlRequest& request, ControlOutcome outcome) {
    int reasonTextId = IDS_CTL_FAILED;
    switch (outcome) {
        case ControlOutcome::kDone:
            emit StatusText(
                Describe(request) + QStringLiteral(": ") +
                Tr(request.kind == ControlRequest::kKill ? IDS_CTL_ENDED : IDS_CTL_CLOSED));
            emit Finished(true);
            return;
        case ControlOutcome::kNotPermitted:
            reasonTextId = IDS_CTL_NOT_PERMITTED;
            break;
        case ControlOutcome::kGone:
            reasonTextId = IDS_CTL_GONE;
            break;
        case ControlOutcome::kNotSupported:
            reasonTextId = IDS_CTL_NOT_SUPPORTED;
            break;
        case ControlOutcome::kProtected:
            reasonTextId = IDS_CTL_PROTECTED;
            break;
        case ControlOutcome::kUsage:
        case ControlOutcome::kFailed:
            break;
    }
    ShowMessage(Describe(request), Tr(reasonTextId));
    emit Finished(false);
}

void ConnectionControlCommands::ShowMessage(const QString& caption, const QString& text) {
    emit StatusText(caption + QStringLiteral(": ") + text);
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
