/*
 * Carries each rule match to the popup callback, a desktop notice, or both. Notify chooses by the
 * setting, then goes through a state machine for the server (unknown, asking, present, absent with
 * a doubling back-off) and a per-rule burst counter. Matches waiting for the capabilities answer
 * sit in waiting_, and desktop sends go through Send and Sent. Successful sends record the notice
 * id in targets_, noticeOf_ and order_, which Remember and Forget keep in step, so OnAction can
 * turn the server's action signals into ActionRequested or ShowMatchesRequested. Summaries of
 * held-back matches go out from a timer or from EndStarting.
 */
#include "gui/rules/DesktopNotifier.h"

#include <QTimer>
#include <algorithm>

#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/engine/ConnectionControl.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"
#include "gui/rules/CConnectNotifyPage.h"
#include "gui/rules/DBusNotificationClient.h"
#include "platform/ConnectionTables.h"

namespace {

// Action keys are paired with labels in a notice and matched in OnAction. "default" is the key the
// spec uses for a click on the notice itself.
const QString kActionClose = QStringLiteral("close");
const QString kActionEnd = QStringLiteral("end");
const QString kActionShow = QStringLiteral("show");
const QString kActionDefault = QStringLiteral("default");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier() {
    // Actions on a notice left behind would reach nobody.
    WithdrawAll();
}

void DesktopNotifier::WithdrawAll() {
    // Only ids in shown_ are withdrawn, which are those the server has not reported closed. Burst
    // counts and sends already on their way are left as they are.
    if (client_ != nullptr && !shown_.empty()) {
        client_->Withdraw(std::vector<uint32_t>(shown_.begin(), shown_.end()));
    }
    shown_.clear();
    targets_.clear();
    order_.clear();
    noticeOf_.clear();
    summaries_.clear();
}

void DesktopNotifier::SetClient(INotificationClient* client) {
    // The previous client is released with deleteLater. noticeOf_, inFlight_, deferred_, targets_
    // and order_ are reset, and state_ returns to kUnknown so the new server's capabilities are
    // asked before its first send.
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
    // Made a child so it is destroyed with the notifier; client_ is a QPointer and reads null once
    // the client is gone.
    client_->setParent(this);
    connect(client_, &INotificationClient::ActionInvoked, this, &DesktopNotifier::OnAction);
    connect(client_, &INotificationClient::NoticeClosed, this, [this](uint id) {
        shown_.erase(id);  // off the desktop: nothing to withdraw
        Forget(id);
    });
    connect(client_, &INotificationClient::ServerChanged, this, &DesktopNotifier::OnServerChanged);
}

INotificationClient* DesktopNotifier::EnsureClient() {
    // The session bus client is made only when a notice first needs one.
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
    // CRLF becomes LF and trailing newlines are cut: "a\r\nb\r\n\r\n" gives "a\nb".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (body.endsWith(QLatin1Char('\n'))) {
        body.chop(1);
    }
    // Process and host names are outside input: a server that reads markup must see them
    // as the characters they are.
    return markup ? body.toHtmlEscaped() : body;
}

QStringList DesktopNotifier::ActionsFor(const ConnectionEntry& entry) {
    // Flat key, label pairs, as Notify expects. "show" is always offered; close only where
    // IsClosable allows, and end only for a known pid above 1.
    QStringList actions;
    if (IsClosable(entry)) {
        actions << kActionClose << Tr(IDS_CTL_CLOSE_WHAT);
    }
    if (entry.pid != platform::kUnknownPid && entry.pid > 1) {
        actions << kActionEnd << Tr(IDS_CTL_END_WHAT);
    }
    actions << kActionShow << Tr(IDS_NOTIFY_SHOW);
    return actions;
}

void DesktopNotifier::Notify(const ConnectionEntry& entry, const std::string& text, bool critical,
                             const std::string& rule) {
    const int way = Settings().general.notifyWith.Get();
    Pending pending{entry, text, critical, false};
    // Any way but kDesktop shows the popup at once; popupShown keeps a later fallback from showing
    // it a second time.
    if (way != kDesktop) {
        Fallback(pending);
        pending.popupShown = true;
    }
    // Only kDesktop and kBoth go on to the desktop; kPopup and unknown values stop here.
    if (way != kDesktop && way != kBoth) {
        return;
    }
    INotificationClient* client = EnsureClient();
    // After the back-off the state returns to kUnknown, so this notice starts a fresh capabilities
    // question.
    if (state_ == State::kAbsent && std::chrono::steady_clock::now() >= retryAt_) {
        state_ = State::kUnknown;  // asked again after the back-off
    }
    if (!client->Connected() || state_ == State::kAbsent) {
        Fallback(pending);
        return;
    }
    // A held-back match gets no desktop notice of its own, only a place in its rule's summary.
    if (HoldBack(rule, pending)) {
        return;
    }
    if (state_ == State::kUnknown || state_ == State::kAsking) {
        // At most kMaxWaiting matches wait for the answer; the rest go to the popup.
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

bool DesktopNotifier::HoldBack(const std::string& rule, const Pending& pending) {
    // A repeat for a connection replaces its notice: it adds none to the desktop.
    if (noticeOf_.contains(pending.entry.id) || inFlight_.contains(pending.entry.id)) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    Burst& burst = bursts_[rule];
    // A new window opens when nothing is held and the last window is unused or older than
    // burstWindow_. With 3 notices per 5 s window, matches at 0, 1 and 2 s go out, and one at 3 s
    // is held with its summary timed for 5 s. A match at 6 s, after that summary, starts a fresh
    // window.
    if (!starting_ && !burst.atStart && (burst.sent == 0 || now - burst.start >= burstWindow_) &&
        burst.heldCount == 0) {
        burst.start = now;
        burst.sent = 0;
    }
    // During start, or while an atStart burst still waits for its summary, every match is held.
    if (!starting_ && !burst.atStart && burst.sent < kBurstNotices) {
        ++burst.sent;
        return false;
    }
    // Counted for the summary; the popup (where it is used) has shown it already.
    if (burst.heldCount == 0 && !starting_) {
        // Only the first held match sets the timer, for the end of its window. During start no
        // timer is set; EndStarting sends the summary instead.
        const auto wait = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       burst.start + burstWindow_ - now));
        QTimer::singleShot(wait, this, [this, rule] { SendSummary(rule); });
    }
    burst.atStart = burst.atStart || starting_;
    ++burst.heldCount;
    // The id list stops at kSummaryEntries, but heldCount goes on counting.
    if (burst.held.size() < kSummaryEntries) {
        burst.held.push_back(pending.entry.id);
    }
    // The last entry and the combined critical flag serve the popup summary when no server is
    // present.
    burst.last = pending.entry;
    burst.critical = burst.critical || pending.critical;
    return true;
}

void DesktopNotifier::EndStarting() {
    starting_ = false;
    std::vector<std::string> rules;
    // Rules are gathered first; SendSummary then resets each one's burst and may run the popup
    // callback.
    for (const auto& [rule, burst] : bursts_) {
        if (burst.atStart && burst.heldCount != 0) {
            rules.push_back(rule);
        }
    }
    for (const std::string& rule : rules) {
        SendSummary(rule);
    }
}

void DesktopNotifier::SendSummary(const std::string& rule) {
    const auto it = bursts_.find(rule);
    // Nothing is sent for a rule with no held matches.
    if (it == bursts_.end() || it->second.heldCount == 0) {
        return;
    }
    if (client_ != nullptr && (state_ == State::kUnknown || state_ == State::kAsking)) {
        // Sent once the server has said what it can do.
        if (std::find(summariesWaiting_.begin(), summariesWaiting_.end(), rule) ==
            summariesWaiting_.end()) {
            summariesWaiting_.push_back(rule);
        }
        AskServer();
        return;
    }
    // Moved out and reset before sending, so the callback below and any new match see an empty
    // burst.
    Burst burst = std::move(it->second);
    // A new window starts with the next match.
    it->second = Burst{};
    const QString name = rule.empty() ? QStringLiteral("Reri Vistrel") : Utf8(rule);
    const QString count = QString::number(static_cast<qulonglong>(burst.heldCount));
    QString text;
    if (burst.atStart) {
        text = QStringLiteral("Rule \"%1\" matched %2 connections that were open at start.")
                   .arg(name, count);
    } else {
        text = QStringLiteral("Rule \"%1\" matched %2 more connections.").arg(name, count);
    }
    if (client_ == nullptr || state_ != State::kPresent) {
        // No server to sum them up for: the popup says it (where it did not show them).
        if (Settings().general.notifyWith.Get() == kDesktop) {
            Fallback(Pending{burst.last, text.toStdString(), burst.critical, false});
        }
        return;
    }
    DesktopNotice notice;
    notice.summary = Summary();
    notice.body = markup_ ? text.toHtmlEscaped() : text;
    if (actions_) {
        notice.actions << kActionShow << Tr(IDS_NOTIFY_SHOW);
    }
    notice.critical = burst.critical;
    // On success, the id goes into shown_ for withdrawal and into summaries_ with the held entry
    // ids for the show action. A failure starts the back-off.
    client_->Send(notice, [this, name, held = std::move(burst.held)](bool ok, uint32_t id) {
        if (!ok) {
            ServerFailed();
            return;
        }
        shown_.insert(id);
        summaries_[id] = SummaryTarget{name, held};
    });
}

void DesktopNotifier::ServerFailed() {
    // The trace line is written only on entering kAbsent. Each failure doubles the wait: 5, 10,
    // 20, 40, then 60 s for every later one, until a success or a server change resets it.
    if (state_ != State::kAbsent) {
        TraceLog::Instance().Write("DesktopNotifier",
                                   "the notification server did not answer; "
                                   "notices go to the popup for %lld s",
                                   static_cast<long long>(retryAfter_.count() / 1000));
    }
    state_ = State::kAbsent;
    retryAt_ = std::chrono::steady_clock::now() + retryAfter_;
    retryAfter_ = std::min(retryAfter_ * 2, kRetryMost);
}

void DesktopNotifier::AskServer() {
    // One question at a time; a call made while kAsking just waits for the pending answer.
    if (state_ == State::kAsking) {
        return;
    }
    state_ = State::kAsking;
    client_->AskCapabilities([this](bool ok, const QStringList& caps) {
        state_ = ok ? State::kPresent : State::kAbsent;
        if (ok) {
            retryAfter_ = retryFirst_;
        } else {
            ServerFailed();
        }
        // Actions and markup are used only when the server lists them among its capabilities.
        actions_ = ok && caps.contains(QStringLiteral("actions"));
        markup_ = ok && caps.contains(QStringLiteral("body-markup"));
        std::vector<Pending> waiting;
        // Swapped out before the loop, so the loop walks a list that no callee can change.
        waiting.swap(waiting_);
        for (Pending& pending : waiting) {
            if (ok) {
                Send(std::move(pending));
            } else {
                Fallback(pending);
            }
        }
        std::vector<std::string> summaries;
        // Summaries follow the waiting notices. By then state_ is settled, so SendSummary sends or
        // falls back instead of queuing again.
        summaries.swap(summariesWaiting_);
        for (const std::string& rule : summaries) {
            SendSummary(rule);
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
    // The connection's last notice id makes the server replace that notice in place.
    if (const auto it = noticeOf_.find(id); it != noticeOf_.end()) {
        notice.replacesId = it->second;
    }
    inFlight_[id] = true;
    // pending is copied into the callback, which hands it to Sent along with the server's answer.
    client_->Send(notice,
                  [this, pending](bool ok, uint32_t noticeId) { Sent(pending, ok, noticeId); });
}

void DesktopNotifier::Sent(const Pending& pending, bool ok, uint32_t id) {
    const int32_t entryId = pending.entry.id;
    inFlight_.erase(entryId);
    if (!ok) {
        // The server went away or did not answer in time: the popup takes the notice's
        // place, and the server is asked again after a while.
        ServerFailed();
        Fallback(pending);
    } else {
        // A success resets the back-off to its first step.
        retryAfter_ = retryFirst_;
        shown_.insert(id);
        Remember(id, entryId, pending.entry);
    }
    // The deferred repeat goes out only after this answer, so on success it finds the new id in
    // noticeOf_ and replaces that notice.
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
    // Nothing is shown when the popup already had this match or no popup function is set.
    if (!pending.popupShown && popup_) {
        popup_(pending.entry, pending.text);
    }
}

void DesktopNotifier::Remember(uint32_t id, int32_t entryId, const ConnectionEntry& entry) {
    // A replaced notice can come back with the same id, so order_ gets each id once. Past
    // kRememberedNotices the oldest are forgotten: the 257th notice drops the first.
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
    // noticeOf_ is cleared only while it still points at this id, so a newer notice of the same
    // connection keeps its link. shown_ is left alone, so OnAction can still tell the notice is
    // ours.
    summaries_.erase(id);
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
    // Nothing happens unless the server is known present; the reply's id and result are ignored.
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
    // Summary ids are looked up first; on a summary only show or a click on the notice does
    // anything.
    if (const auto summary = summaries_.find(id); summary != summaries_.end()) {
        if (key == kActionShow || key == kActionDefault) {
            emit ShowMatchesRequested(summary->second.rule, summary->second.entries);
        }
        return;
    }
    const auto it = targets_.find(id);
    if (it == targets_.end()) {
        // One of ours that is no longer remembered says so; another program's is left
        // alone.
        if (shown_.contains(id)) {
            Answer(id, QStringLiteral("This notice is out of date: its connection is no longer "
                                      "known."));
        }
        return;
    }
    const ConnectionEntry entry = it->second.entry;
    // Keys other than these are ignored.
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
    summaries_.clear();
    shown_.clear();
    retryAfter_ = retryFirst_;
    retryAt_ = {};
    // The state is left alone while a question is pending, so its answer decides. retryAt_ is back
    // at the zero time point, so an absent server is asked again at the next notice. inFlight_,
    // deferred_ and bursts_ are kept.
    if (state_ != State::kAsking) {
        state_ = present ? State::kUnknown : State::kAbsent;
    }
}
