/*
 * Drives the update checks of the main window. RunSchedule decides from the settings whether an
 * automatic check is due, and CheckNow starts one at the user's request; both go through
 * StartCheck, which hands the checker this object as its listener. The checker's callbacks may
 * come on its own thread. They store the answer under answerLock_ and queue HandleAnswer or
 * HandleFailure onto this object's thread. Those clear manual_, show any offer or outcome, and
 * emit AnswerHandled.
 */
#include "gui/update/UpdateController.h"

#include <QMessageBox>
#include <QTimerEvent>
#include <ctime>

#include "core/app/CQuorException.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/update/CVersionChecker.h"
#include "core/update/UpdateAnswer.h"
#include "gui/update/CUpdateDlg.h"

namespace {

// One hour in milliseconds: the period of hourly_ once an automatic check has started.
constexpr int kHourMs = 3600000;

}  // namespace

UpdateController::UpdateController(QWidget* window, std::unique_ptr<CVersionChecker> checker)
    : QObject(window), window_(window), checker_(std::move(checker)) {
    // A null checker argument is replaced here, so the other methods can use checker_ without a
    // check.
    if (!checker_) {
        checker_ = std::make_unique<CVersionChecker>();
    }
}

UpdateController::~UpdateController() {
    checker_.reset();  // its thread ends before this listener goes
}

void UpdateController::RunSchedule() {
    checker_->SetRequestKind(2);
    GeneralSettings& g = Settings().general;
    if (g.updateUrl.Get().empty()) {
        hourly_.stop();  // no server to ask: the automatic check is off
        return;
    }
    // Seconds since the epoch. DecideUpdateSchedule compares them with lastCheck and the interval,
    // and they are stored cut to 32 bits once a check has started.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    switch (DecideUpdateSchedule(g.checkUpdates.Get(), g.checkInterval.Get(), g.lastCheck.Get(),
                                 now, checker_->Busy())) {
        case ScheduleStep::StopTimer:
            hourly_.stop();
            return;
        case ScheduleStep::Wait:
            return;
        case ScheduleStep::StartCheck:
            break;
    }
    try {
        StartCheck(false);
    } catch (const CQuorException&) {
        return;  // "LastCheck" stays; the next run tries again
    }
    // The timer starts only after StartCheck succeeded. Starting an active QBasicTimer restarts
    // it, so the next run comes a full hour after this check.
    hourly_.start(kHourMs, this);
    g.lastCheck.Set(static_cast<uint32_t>(now));
}

void UpdateController::CheckNow() {
    if (Settings().general.updateUrl.Get().empty()) {
        ShowInfo(QString::fromStdString(Text(IDS_UPDATE_NO_SERVER)));
        emit AnswerHandled();
        return;
    }
    if (checker_->Busy()) {
        // The running check (perhaps an automatic one) answers the user when it ends.
        manual_ = true;
        ShowInfo(QString::fromStdString(Text(IDS_UPDATE_RUNNING)));
        return;
    }
    try {
        StartCheck(true);
    } catch (const CQuorException&) {
        ShowInfo(QString::fromStdString(Text(IDS_UPDATE_FAILED)));
        return;
    }
    // Only a check that started records its time; a busy or failed attempt does not push the
    // schedule back.
    Settings().general.lastCheck.Set(static_cast<uint32_t>(std::time(nullptr)));
}

void UpdateController::StartCheck(bool manual) {
    // manual_ is set before the checker starts, so even an answer that comes back quickly knows
    // whether to report to the user.
    manual_ = manual;
    checker_->SetUpdateUrl(Settings().general.updateUrl.Get());
    checker_->StartCheck(this);
}

void UpdateController::OnVersionAnswer(const std::string& answer) {
    {
        // The lock guards updateAnswer_ between the checker's callback and HandleAnswer; only the
        // queued call crosses threads.
        std::lock_guard lock(answerLock_);
        updateAnswer_ = answer;
    }
    QMetaObject::invokeMethod(this, &UpdateController::HandleAnswer, Qt::QueuedConnection);
}

void UpdateController::OnVersionCheckFailed(VersionCheckFailure why) {
    QMetaObject::invokeMethod(
        this, [this, why] { HandleFailure(why); }, Qt::QueuedConnection);
}

void UpdateController::HandleAnswer() {
    std::string answer;
    {
        std::lock_guard lock(answerLock_);
        answer.swap(updateAnswer_);
    }
    // manual_ is read and cleared before any dialog opens, because the modal exec in ShowOffer
    // runs the event loop, where CheckNow could set it again.
    const bool manual = manual_;
    manual_ = false;
    const std::optional<UpdateOffer> offer = ParseUpdateAnswer(answer);
    // Any check, automatic or manual, shows an offer only when its build is newer than this one;
    // an automatic check that finds nothing says nothing.
    if (offer && IsNewerBuild(offer->build, ProductInfo::version)) {
        ShowOffer(QString::fromStdString(UpdateMessage(*offer)));
    } else if (manual && !offer) {
        // The server did answer: a document that does not parse is not understood.
        ShowInfo(QString::fromStdString(Text(IDS_UPDATE_NOT_UNDERSTOOD)));
    } else if (manual) {
        // Both placeholders are filled: $(app) by TextReplacing, then $(version) by a QString
        // replace.
        ShowInfo(
            QString::fromStdString(
                TextReplacing(IDS_UPDATE_NEWEST, "$(app)", ProductInfo::productName))
                .replace(QStringLiteral("$(version)"), QString::fromUtf8(ProductInfo::version)));
    }
    // Emitted on every path, after any modal dialog has closed.
    emit AnswerHandled();
}

void UpdateController::HandleFailure(VersionCheckFailure why) {
    // An automatic failure says nothing; a check the user asked for tells an answer that was not
    // understood apart from any other failure.
    if (manual_) {
        manual_ = false;
        ShowInfo(QString::fromStdString(Text(why == VersionCheckFailure::kNotUnderstood
                                                 ? IDS_UPDATE_NOT_UNDERSTOOD
                                                 : IDS_UPDATE_FAILED)));
    }
    emit AnswerHandled();
}

void UpdateController::ShowOffer(const QString& message) {
    // The address is rebuilt from the current updateUrl setting, not taken from the check that
    // produced the answer.
    CUpdateDlg dialog(
        CUpdateDlg::DownloadUrl(QString::fromStdString(Settings().general.updateUrl.Get())),
        window_);
    dialog.SetMessage(message);
    dialog.exec();
}

void UpdateController::ShowInfo(const QString& text) {
    QMessageBox::information(window_, QString::fromUtf8(ProductInfo::productName), text);
}

void UpdateController::timerEvent(QTimerEvent* event) {
    // Only ticks of hourly_ run the schedule again; other timers go to the base class.
    if (event->timerId() == hourly_.timerId()) {
        RunSchedule();
        return;
    }
    QObject::timerEvent(event);
}
