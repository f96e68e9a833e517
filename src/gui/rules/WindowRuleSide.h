#pragma once

#include <QObject>
#include <memory>

#include "core/rules/RuleActions.h"

class CNotifyPage;
class DesktopNotifier;
class QSoundEffect;

// The window's side of rule actions: the system's close, terminate and program start,
// the "Wave File" sound, and the notification popup or desktop notices.
class WindowRuleSide : public QObject, public SystemRuleSide {
    Q_OBJECT
public:
    explicit WindowRuleSide(QObject* parent = nullptr);
    ~WindowRuleSide() override;

    // Plays the "Wave File" (the program's beep.wav when that file is missing) unless a
    // sound is still playing, so that a rule matching a thousand rows sounds once.
    void PlaySound() override;
    void ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) override;
    // A message that no rule gave (the first connection of a new process).
    void ShowNotice(const ConnectionEntry& entry, const std::string& text);

    // Where messages go besides (or instead of) the popup.
    DesktopNotifier& Notifier() { return *notifier_; }

    // The popup messages go to; the program's popup by default.
    void SetPopup(CNotifyPage* popup) { popup_ = popup; }
    // The file the last PlaySound chose; empty before the first.
    QString SoundFile() const { return soundFile_; }
    int SoundsStarted() const { return soundsStarted_; }

private:
    QSoundEffect* effect_ = nullptr;
    CNotifyPage* popup_ = nullptr;
    DesktopNotifier* notifier_;
    QString soundFile_;
    int soundsStarted_ = 0;
    bool startedThisPass_ = false;
};
