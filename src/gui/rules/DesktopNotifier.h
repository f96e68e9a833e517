#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "gui/rules/INotificationClient.h"

// Where rule messages go: the popup window, a desktop notification, or both, as the
// "NotifyWith" setting says. A desktop notice shows the popup's own texts, offers the
// actions the server can show, and replaces the previous notice of the same connection.
// Without a session bus or a notification server the popup is used instead, at once.
//
// Threads: GUI thread only. Lifetime: the client is the notifier's child; answers that
// arrive after the notifier is gone are dropped with the client.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    enum Action { kCloseConnection, kEndProcess, kShowConnection };
    enum Way { kPopup = 0, kDesktop = 1, kBoth = 2 };
    // Notices whose actions are remembered; older ones lose theirs.
    static constexpr size_t kRememberedNotices = 256;
    // Notices kept back while the server's capabilities are being asked.
    static constexpr size_t kMaxWaiting = 64;

    using PopupFunction =
        std::function<void(const ConnectionEntry& entry, const std::string& text)>;

    explicit DesktopNotifier(QObject* parent = nullptr);

    // Where popup messages go.
    void SetPopup(PopupFunction popup) { popup_ = std::move(popup); }
    // The server to use; the notifier takes it as its child. Without one, the session
    // bus's is made when a notice first needs it.
    void SetClient(INotificationClient* client);
    INotificationClient* Client() const { return client_; }
    // The process line is left out when the system gives no owners.
    void SetShowProcess(bool show) { showProcess_ = show; }

    // A message about a connection; `critical` for rules that close or terminate.
    void Notify(const ConnectionEntry& entry, const std::string& text, bool critical);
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

private:
    enum class State { kUnknown, kAsking, kPresent, kAbsent };
    struct Pending {
        ConnectionEntry entry;
        std::string text;
        bool critical = false;
        bool popupShown = false;
    };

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
};
