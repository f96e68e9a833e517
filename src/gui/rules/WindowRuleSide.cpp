#include "gui/rules/WindowRuleSide.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "core/app/AppPaths.h"
#include "core/app/SettingsStore.h"
#include "core/engine/ConnectionManager.h"
#include "core/rules/MonitorRule.h"
#include "gui/controls/SoundLoad.h"
#include "gui/rules/CNotifyPage.h"
#include "gui/rules/DesktopNotifier.h"

WindowRuleSide::WindowRuleSide(QObject* parent)
    : QObject(parent), notifier_(new DesktopNotifier(this)) {
    notifier_->SetPopup([this](const ConnectionEntry& entry, const std::string& text) {
        CNotifyPage* popup = popup_ != nullptr ? popup_ : CNotifyPage::Instance();
        popup->AddMessage(entry, text);
    });
}

WindowRuleSide::~WindowRuleSide() {
    FinishSoundLoad(effect_);
}

void WindowRuleSide::PlaySound() {
    // A sound that is playing is not interrupted nor started again; nor is one started
    // in the same pass over the rows (the effect reports playing only once it has loaded).
    if (startedThisPass_ || (effect_ != nullptr && effect_->isPlaying())) {
        return;
    }
    startedThisPass_ = true;
    QTimer::singleShot(0, this, [this] { startedThisPass_ = false; });
    QString file = QString::fromStdString(Settings().general.waveFile.Get());
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        file = QString::fromStdString(AppPaths::Instance().ProgramFolder()) +
               QStringLiteral("beep.wav");
    }
    if (effect_ == nullptr) {
        effect_ = new QSoundEffect(this);
    }
    if (file != soundFile_) {
        soundFile_ = file;
        effect_->setSource(QUrl::fromLocalFile(file));
    }
    effect_->play();
    ++soundsStarted_;
}

void WindowRuleSide::ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) {
    // A rule that closes or ends something says so urgently.
    const bool critical = rule.Has(MonitorRule::kClose) || rule.Has(MonitorRule::kTerminate);
    notifier_->Notify(entry, rule.Message, critical, rule.Name);
}

void WindowRuleSide::ShowNotice(const ConnectionEntry& entry, const std::string& text) {
    notifier_->Notify(entry, text, false);
}
