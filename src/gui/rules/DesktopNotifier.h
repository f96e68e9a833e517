#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "gui/rules/INotificationClient.h"

// Where rule messages go: the popup window, a desktop notification, or both, as the
// "NotifyWith" setting says. A desktop notice shows the popup's own texts, offers the
// actions the server can show, and replaces the previous notice of the same connection.
// Without a session bus or a notification server the popup is used instead, at once.
//
// The desktop is never flooded: a rule gets at most kBurstNotices desktop notices in
// kBurstWindow; the matches past that go out as one summary notice ("Rule X matched 37
// more connections") whose action shows the list of them. The connections found by the
// first refresh after start get one summary per rule. The popup still gets every match.
// A server that fails or answers late is asked again after a back-off (kRetryFirst,
// doubling up to kRetryMost); meanwhile the popup takes the notices, and the trace says
// so. The program's notices are withdrawn when the notifier goes (at exit).
//
// Threads: GUI thread only. Lifetime: the client is the notifier's child; answers that
// arrive after the notifier is gone are dropped with the client.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    enum Action { kCloseConnection, kEndProcess, kShowConnection };
    static constexpr int kBurstNotices = 3;
    static constexpr std::chrono::milliseconds kBurstWindow{5000};
    static constexpr std::chrono::milliseconds kRetryFirst{5000};
    static constexpr std::chrono::milliseconds kRetryMost{60000};
    // Connections a summary remembers for its "show" action.
    static constexpr size_t kSummaryEntries = 10000;
    enum Way { kPopup = 0, kDesktop = 1, kBoth = 2 };
    // Notices whose actions are remembered; older ones lose theirs.
    static constexpr size_t kRememberedNotices = 256;
    // Notices kept back while the server's capabilities are being asked.
    static constexpr size_t kMaxWaiting = 64;

    using PopupFunction =
        std::function<void(const ConnectionEntry& entry, const std::string& text)>;

    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Where popup messages go.
    void SetPopup(PopupFunction popup) { popup_ = std::move(popup); }
    // The server to use; the notifier takes it as its child. Without one, the session
    // bus's is made when a notice first needs it.
    void SetClient(INotificationClient* client);
    INotificationClient* Client() const { return client_; }
    // The process line is left out when the system gives no owners.
    void SetShowProcess(bool show) { showProcess_ = show; }

    // A message about a connection; `critical` for rules that close or terminate. `rule`
    // names the rule (empty for the program's own notices); notices are counted per rule.
    void Notify(const ConnectionEntry& entry, const std::string& text, bool critical,
                const std::string& rule = {});
    // While starting, desktop notices are held back and counted per rule; EndStarting sends
    // one summary per rule for them.
    void BeginStarting() { starting_ = true; }
    void EndStarting();
    // Takes every notice of the program off the desktop.
    void WithdrawAll();
    // Shorter times for tests.
    void SetTimings(std::chrono::milliseconds burstWindow, std::chrono::milliseconds retryFirst) {
        burstWindow_ = burstWindow;
        retryFirst_ = retryAfter_ = retryFirst;
    }
    // Replaces the notice with this id by a plain answer without actions.
    void Answer(uint32_t noticeId, const QString& text);

    // The notice's summary and body, the popup's own texts; the body escaped for a server
    // that reads markup.
    static QString Summary();
    static QString Body(const ConnectionEntry& entry, const std::string& text, bool withProcess,
                        bool markup);
    // The actions a notice about this connection offers (key, label pairs).
    static QStringList ActionsFor(const ConnectionEntry& entry);

    bool ServerKnownAbsent() const { return state_ == State::kAbsent; }

signals:
    // The user chose an action on the notice with this id about this connection (a copy
    // taken when the notice was sent).
    void ActionRequested(int action, const ConnectionEntry& entry, uint noticeId);
    // The user asked to see the connections a summary notice counts (entry ids).
    void ShowMatchesRequested(const QString& rule, const std::vector<int32_t>& entryIds);

private:
    enum class State { kUnknown, kAsking, kPresent, kAbsent };
    struct Pending {
        ConnectionEntry entry;
        std::string text;
        bool critical = false;
        bool popupShown = false;
    };

    // The matches of one rule that went out, or were held back, in the current window.
    struct Burst {
        std::chrono::steady_clock::time_point start;
        int sent = 0;
        std::vector<int32_t> held;  // entry ids, up to kSummaryEntries
        size_t heldCount = 0;
        bool atStart = false;
        ConnectionEntry last;
        bool critical = false;
    };

    bool HoldBack(const std::string& rule, const Pending& pending);
    void SendSummary(const std::string& rule);
    void ServerFailed();
    INotificationClient* EnsureClient();
    void AskServer();
    void Send(Pending pending);
    void Sent(const Pending& pending, bool ok, uint32_t id);
    void Fallback(const Pending& pending);
    void Remember(uint32_t id, int32_t entryId, const ConnectionEntry& entry);
    void Forget(uint32_t id);
    void OnAction(uint id, const QString& key);
    void OnServerChanged(bool present);

    PopupFunction popup_;
    QPointer<INotificationClient> client_;
    State state_ = State::kUnknown;
    bool actions_ = false;
    bool markup_ = false;
    bool showProcess_ = true;
    std::vector<Pending> waiting_;  // while the capabilities are asked
    // Per connection (entry id): its last notice, a send on its way, the newest notice that
    // waits for that send's id.
    std::unordered_map<int32_t, uint32_t> noticeOf_;
    std::unordered_map<int32_t, bool> inFlight_;
    std::unordered_map<int32_t, Pending> deferred_;
    // Per notice: the connection it is about.
    struct Target {
        int32_t entryId = -1;
        ConnectionEntry entry;
    };
    std::unordered_map<uint32_t, Target> targets_;
    std::deque<uint32_t> order_;  // notice ids, oldest first
    std::unordered_map<std::string, Burst> bursts_;
    // Summary notices: what their "show" action shows.
    struct SummaryTarget {
        QString rule;
        std::vector<int32_t> entries;
    };
    std::unordered_map<uint32_t, SummaryTarget> summaries_;
    // Every notice this program put up and has not seen closed, to withdraw at exit and
    // to tell its own forgotten notices from other programs'.
    std::unordered_set<uint32_t> shown_;
    bool starting_ = false;
    std::vector<std::string> summariesWaiting_;  // rules whose summary waits for the server
    std::chrono::steady_clock::time_point retryAt_;
    std::chrono::milliseconds retryAfter_ = kRetryFirst;
    std::chrono::milliseconds retryFirst_ = kRetryFirst;
    std::chrono::milliseconds burstWindow_ = kBurstWindow;
};
