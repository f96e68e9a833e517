/*
 * Talks to the desktop notification service over one QDBusConnection. Notices go out with Notify
 * and capabilities are asked with GetCapabilities; answers come back through
 * QDBusPendingCallWatcher objects that are children of the client, so their callbacks end with it.
 * The server's signals for invoked actions and closed notices, and the service registering or
 * leaving, are turned into INotificationClient signals. Withdraw is the only call that waits, and
 * only for a bounded time. An unconnected bus gets no subscriptions, and Connected() reports that
 * so callers can use the popup.
 */
#include "gui/rules/DBusNotificationClient.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

namespace {

// Service, object path and interface as named by the freedesktop notification specification.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The icon and desktop entry the installed program ships.
const QString kAppName = QStringLiteral("Reri Vistrel");
const QString kIconName = QStringLiteral("reri-vistrel");
const QString kDesktopEntry = QStringLiteral("example.quorvane.ReriVistrel");

// Urgency levels of the spec's urgency hint, which the spec requires as a byte.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

}  // namespace

DBusNotificationClient::DBusNotificationClient(const QDBusConnection& bus, QObject* parent)
    : INotificationClient(parent), bus_(bus) {
    // With no connection there is nothing to subscribe to, and Connected() stays false.
    if (!bus_.isConnected()) {
        return;
    }
    // No sender is named: naming one would make the library ask the bus for its owner and
    // wait for the answer. Notices of other programs carry ids the notifier does not know.
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    // Reports the service name being registered or dropped, for instance when the notification
    // daemon restarts; the watcher is a child of this client.
    auto* watcher = new QDBusServiceWatcher(
        kService, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { emit ServerChanged(true); });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { emit ServerChanged(false); });
}

DBusNotificationClient* DBusNotificationClient::ForSession(QObject* parent) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The bus counts as present when its address is set, or when the runtime directory holds a
    // "bus" entry.
    const bool known = !address.isEmpty() ||
                       (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) +
                                                                QStringLiteral("/bus")));
    if (!known) {
        // A connection that never connects: every notice goes to the popup.
        return new DBusNotificationClient(
            QDBusConnection(QStringLiteral("reri-vistrel-no-session-bus")), parent);
    }
    return new DBusNotificationClient(QDBusConnection::sessionBus(), parent);
}

void DBusNotificationClient::AskCapabilities(
    std::function<void(bool ok, const QStringList& caps)> done) {
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    // The result reaches `done` from the watcher's finished signal. An error reply, including no
    // answer within timeoutMs_, gives ok false and an empty list.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                // deleteLater, because the watcher is still emitting at this point.
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    done(false, {});
                } else {
                    done(true, reply.value());
                }
            });
}

void DBusNotificationClient::Send(const DesktopNotice& notice,
                                  std::function<void(bool ok, uint32_t id)> done) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Urgency goes as a byte; desktop-entry names the program's desktop file to the server.
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(notice.critical ? kUrgencyCritical : kUrgencyNormal));
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    // Arguments in Notify's order: app name, id to replace (0 for a new notice), icon, summary,
    // body, flat key/label action list, hints, and -1 to let the server choose the expiry.
    call << kAppName << static_cast<uint>(notice.replacesId) << kIconName << notice.summary
         << notice.body << notice.actions << hints << static_cast<int>(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // Zero is the replaces_id value for "none", so a zero reply counts as a failure,
                // like an error reply.
                if (reply.isError() || reply.value() == 0) {
                    done(false, 0);
                } else {
                    done(true, reply.value());
                }
            });
}

void DBusNotificationClient::Withdraw(const std::vector<uint32_t>& ids) {
    if (!bus_.isConnected() || ids.empty()) {
        return;
    }
    // Each CloseNotification is sent without waiting for its reply; only the Ping below is waited
    // for.
    for (const uint32_t id : ids) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << static_cast<uint>(id);
        // Not auto-started, so closing notices never launches a notification server.
        call.setAutoStartService(false);
        bus_.send(call);
    }
    // Messages on one connection arrive in order: once the server answers this question,
    // every request before it has reached it. Bounded, as the program is ending.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Blocks for at most 1000 ms, and the result is ignored.
    bus_.call(ping, QDBus::Block, 1000);
}

void DBusNotificationClient::OnActionInvoked(uint id, const QString& key) {
    emit ActionInvoked(id, key);
}

// The close reason is dropped; the notifier needs only the id.
void DBusNotificationClient::OnNotificationClosed(uint id, uint /*reason*/) {
    emit NoticeClosed(id);
}
