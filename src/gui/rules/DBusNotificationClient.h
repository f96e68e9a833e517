#pragma once

#include <QDBusConnection>

#include "gui/rules/INotificationClient.h"

// The notification server of the session bus (org.freedesktop.Notifications), asked with
// asynchronous calls only.
class DBusNotificationClient : public INotificationClient {
    Q_OBJECT
public:
    // How long a call may wait for its answer before it counts as unanswered.
    static constexpr int kCallTimeoutMs = 3000;

    explicit DBusNotificationClient(const QDBusConnection& bus, QObject* parent = nullptr);

    // The client of the user's session bus; one that is not connected where the session
    // has no bus (no address is set and none is at the usual place), so that no bus
    // daemon is started on the program's behalf.
    static DBusNotificationClient* ForSession(QObject* parent);

    bool Connected() const override { return bus_.isConnected(); }
    void AskCapabilities(std::function<void(bool ok, const QStringList& caps)> done) override;
    void Send(const DesktopNotice& notice, std::function<void(bool ok, uint32_t id)> done) override;
    void Withdraw(const std::vector<uint32_t>& ids) override;
    // How long a call waits for its answer (kCallTimeoutMs unless a test sets it).
    void SetCallTimeout(int ms) { timeoutMs_ = ms; }

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnNotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    int timeoutMs_ = kCallTimeoutMs;
};
