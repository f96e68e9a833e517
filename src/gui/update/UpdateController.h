#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <string>

#include "core/update/CVersionChecker.h"
#include "core/update/IVersionListener.h"

class QWidget;

// The update schedule of the main window and the answers of its update checker. Checks
// run on the checker's thread; their answers are evaluated on the user-interface thread.
class UpdateController : public QObject, public IVersionListener {
    Q_OBJECT
public:
    // `window` owns the dialogs; `checker` defaults to one with the platform's client.
    explicit UpdateController(QWidget* window, std::unique_ptr<CVersionChecker> checker = {});
    ~UpdateController() override;

    // The schedule: at start, every hour once a check has run, and after the options.
    void RunSchedule();
    // "Check Updates Now": tells the user the outcome, also when there is no newer version;
    // while a check runs, says so and tells the outcome of that one.
    void CheckNow();

    CVersionChecker& Checker() { return *checker_; }
    bool HourlyTimerActive() const { return hourly_.isActive(); }

    void OnVersionAnswer(const std::string& answer) override;
    void OnVersionCheckFailed(VersionCheckFailure why) override;

signals:
    // An answer was evaluated (tests wait for it).
    void AnswerHandled();

protected:
    // The update dialog with the message; modal.
    virtual void ShowOffer(const QString& message);
    // The outcome of a check the user asked for when there is nothing to offer.
    virtual void ShowInfo(const QString& text);
    void timerEvent(QTimerEvent* event) override;

private:
    void StartCheck(bool manual);
    void HandleAnswer();
    void HandleFailure(VersionCheckFailure why);

    QWidget* window_;
    std::unique_ptr<CVersionChecker> checker_;
    QBasicTimer hourly_;  // timer 1
    std::mutex answerLock_;
    std::string updateAnswer_;
    bool manual_ = false;
};
