#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// One notice as the desktop's notification server receives it.
struct DesktopNotice {
    QString summary;          // plain text
    QString body;             // as the server is to read it (escaped where it reads markup)
    QStringList actions;      // pairs of key and label
    uint32_t replacesId = 0;  // the notice this one takes the place of; 0 a new one
    bool critical = false;    // urgency critical, else normal
};

// The desktop session's notification server, behind the calls the notifier needs.
//
// Threads: GUI thread only. Nothing here waits for the server: every answer arrives later,
// from the event loop, through the callback given or the signals; never within the call
// that asked. Callbacks still outstanding when the client is destroyed are never called.
class INotificationClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~INotificationClient() override = default;

    // False when there is no session bus at all: nothing can be asked.
    virtual bool Connected() const = 0;
    // What the server can do ("actions", "body-markup", ...); ok is false without a server.
    virtual void AskCapabilities(std::function<void(bool ok, const QStringList& caps)> done) = 0;
    // Shows a notice; ok is false (id 0) when no server took it.
    virtual void Send(const DesktopNotice& notice,
                      std::function<void(bool ok, uint32_t id)> done) = 0;
    // Takes these notices off the desktop. The one call that may wait (briefly, at exit):
    // the requests have left the program when it returns.
    virtual void Withdraw(const std::vector<uint32_t>& ids) = 0;

signals:
    // The user chose the action with this key on the notice with this id.
    void ActionInvoked(uint id, const QString& key);
    // The notice is gone (expired, dismissed or replaced away).
    void NoticeClosed(uint id);
    // A notification server took the name, or left it.
    void ServerChanged(bool present);
};
