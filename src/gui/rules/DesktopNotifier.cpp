#include "gui/rules/DesktopNotifier.h"

#include <algorithm>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"
#include "gui/rules/CConnectNotifyPage.h"
#include "gui/rules/DBusNotificationClient.h"
#include "platform/ConnectionTables.h"

namespace {

const QString kActionClose = QStringLiteral("close");
const QString kActionEnd = QStringLiteral("end");
const QString kActionShow = QStringLiteral("show");
const QString kActionDefault = QStringLiteral("default");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::SetClient(INotificationClient* client) {
    if (client_ != nullptr) {
        client_->deleteLater();
    }
    client_ = client;
    state_ = State::kUnknown;
    noticeOf_.clear();
    inFlight_.clear();
    deferred_.clear();
    targets_.clear();
    order_.clear();
    if (client_ == nullptr) {
        return;
    }
    client_->setParent(this);
    connect(client_, &INotificationClient::ActionInvoked, this, &DesktopNotifier::OnAction);
    connect(client_, &INotificationClient::NoticeClosed, this, &DesktopNotifier::Forget);
    connect(client_, &INotificationClient::ServerChanged, this, &DesktopNotifier::OnServerChanged);
}

INotificationClient* DesktopNotifier::EnsureClient() {
    if (client_ == nullptr) {
        SetClient(DBusNotificationClient::ForSession(this));
    }
    return client_;
}

QString DesktopNotifier::Summary() {
    return QStringLiteral("Vistrel Agent");  // the popup's caption
}

QString DesktopNotifier::Body(const ConnectionEntry& entry, const std::string& text,
                              bool withProcess, bool markup) {
    QString body = CConnectNotifyPage::Details(entry, text, withProcess);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (body.endsWith(QLatin1Char('\n'))) {
        body.chop(1);
    }
    // Process and host names are outside input: a server that reads markup must see them
    // as the characters they are.
    return markup ? body.toHtmlEscaped() : body;
}

QStringList DesktopNotifier::ActionsFor(const ConnectionEntry& entry) {
    QStringList actions;
    const bool closable = entry.IsTcp() && entry.state != platform::kStateListen &&
                          entry.state != platform::kStateTimeWait && entry.state != 0 &&
                          entry.status != ConnectionEntry::kClosed;
    if (closable) {
        actions << kActionClose << Tr(IDS_CTL_CLOSE_WHAT);
    }
    if (entry.pid != platform::kUnknownPid && entry.pid > 1) {
        actions << kActionEnd << Tr(IDS_CTL_END_WHAT);
    }
    actions << kActionShow << Tr(IDS_NOTIFY_SHOW);
    return actions;
}

void DesktopNotifier::Notify(const ConnectionEntry& entry, const std::string& text, bool critical) {
    const int way = Settings().general.notifyWith.Get();
    Pending pending{entry, text, critical, false};
    if (way != kDesktop) {
        Fallback(pending);
        pending.popupShown = true;
    }
    if (way != kDesktop && way != kBoth) {
        return;
    }
    INotificationClient* client = EnsureClient();
    if (!client->Connected() || state_ == State::kAbsent) {
        Fallback(pending);
        return;
    }
    if (state_ == State::kUnknown || state_ == State::kAsking) {
        if (waiting_.size() >= kMaxWaiting) {
            Fallback(pending);
            return;
        }
        waiting_.push_back(std::move(pending));
        AskServer();
        return;
    }
    Send(std::move(pending));
}

void DesktopNotifier::AskServer() {
    if (state_ == State::kAsking) {
        return;
    }
    state_ = State::kAsking;
    client_->AskCapabilities([this](bool ok, const QStringList& caps) {
        state_ = ok ? State::kPresent : State::kAbsent;
        actions_ = ok && caps.contains(QStringLiteral("actions"));
        markup_ = ok && caps.contains(QStringLiteral("body-markup"));
        std::vector<Pending> waiting;
        waiting.swap(waiting_);
        for (Pending& pending : waiting) {
            if (ok) {
                Send(std::move(pending));
            } else {
                Fallback(pending);
            }
        }
    });
}

void DesktopNotifier::Send(Pending pending) {
    const int32_t id = pending.entry.id;
    // One send per connection at a time: a repeat waits for the id it is to replace.
    if (inFlight_[id]) {
        deferred_[id] = std::move(pending);
        return;
    }
    DesktopNotice notice;
    notice.summary = Summary();
    notice.body = Body(pending.entry, pending.text, showProcess_, markup_);
    if (actions_) {
        notice.actions = ActionsFor(pending.entry);
    }
    notice.critical = pending.critical;
    if (const auto it = noticeOf_.find(id); it != noticeOf_.end()) {
        notice.replacesId = it->second;
    }
    inFlight_[id] = true;
    client_->Send(notice,
                  [this, pending](bool ok, uint32_t noticeId) { Sent(pending, ok, noticeId); });
}

void DesktopNotifier::Sent(const Pending& pending, bool ok, uint32_t id) {
    const int32_t entryId = pending.entry.id;
    inFlight_.erase(entryId);
    if (!ok) {
        // The server went away or did not answer: the popup takes the notice's place.
        state_ = State::kAbsent;
        Fallback(pending);
    } else {
        Remember(id, entryId, pending.entry);
    }
    if (const auto it = deferred_.find(entryId); it != deferred_.end()) {
        Pending next = std::move(it->second);
        deferred_.erase(it);
        if (ok) {
            Send(std::move(next));
        } else {
            Fallback(next);
        }
    }
}

void DesktopNotifier::Fallback(const Pending& pending) {
    if (!pending.popupShown && popup_) {
        popup_(pending.entry, pending.text);
    }
}

void DesktopNotifier::Remember(uint32_t id, int32_t entryId, const ConnectionEntry& entry) {
    if (targets_.find(id) == targets_.end()) {
        order_.push_back(id);
    }
    targets_[id] = Target{entryId, entry};
    noticeOf_[entryId] = id;
    while (order_.size() > kRememberedNotices) {
        Forget(order_.front());
    }
}

void DesktopNotifier::Forget(uint32_t id) {
    const auto it = targets_.find(id);
    if (it == targets_.end()) {
        return;
    }
    const auto notice = noticeOf_.find(it->second.entryId);
    if (notice != noticeOf_.end() && notice->second == id) {
        noticeOf_.erase(notice);
    }
    targets_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

void DesktopNotifier::Answer(uint32_t noticeId, const QString& text) {
    if (client_ == nullptr || state_ != State::kPresent) {
        return;
    }
    DesktopNotice notice;
    notice.summary = Summary();
    notice.body = markup_ ? text.toHtmlEscaped() : text;
    notice.replacesId = noticeId;
    // The answer offers nothing more: the notice's connection is no target any longer.
    Forget(noticeId);
    client_->Send(notice, [](bool, uint32_t) {});
}

void DesktopNotifier::OnAction(uint id, const QString& key) {
    const auto it = targets_.find(id);
    if (it == targets_.end()) {
        return;  // another program's notice, or one long forgotten
    }
    const ConnectionEntry entry = it->second.entry;
    if (key == kActionClose) {
        emit ActionRequested(kCloseConnection, entry, id);
    } else if (key == kActionEnd) {
        emit ActionRequested(kEndProcess, entry, id);
    } else if (key == kActionShow || key == kActionDefault) {
        emit ActionRequested(kShowConnection, entry, id);
    }
}

void DesktopNotifier::OnServerChanged(bool present) {
    // A new server knows none of the old notices; its capabilities are asked anew.
    noticeOf_.clear();
    targets_.clear();
    order_.clear();
    if (state_ != State::kAsking) {
        state_ = present ? State::kUnknown : State::kAbsent;
    }
}
