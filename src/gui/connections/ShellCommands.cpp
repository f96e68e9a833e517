/*
 * Hands files, folders and web searches to the desktop. It builds a search URL from an address
 * template, takes the folder part of a path, and reveals a file through the freedesktop
 * FileManager1 D-Bus service, falling back to opening the file's folder.
 */
#include "gui/connections/ShellCommands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "gui/shell/ShellOpen.h"

QUrl WebSearchUrl(const QString& name, const std::string& address) {
    QString text = QString::fromStdString(address);
    text.replace(QStringLiteral("%s"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
    QUrl url(text, QUrl::StrictMode);
    // Only http and https results pass, so a template cannot turn a search into a launch of a
    // local file or another scheme.
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return {};
    }
    return url;
}

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

void ShowInFileManager(const QString& filePath, QWidget* parent) {
    static const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service qualifies when it is already running or can be started on demand.
    if (bus.isConnected() && bus.interface() != nullptr &&
        (bus.interface()->isServiceRegistered(kService).value() ||
         bus.interface()->activatableServiceNames().value().contains(kService))) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/FileManager1"), kService,
            QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id, here empty.
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        // send returns once the message is queued and does not wait for a reply.
        if (bus.send(call)) {
            return;
        }
    }
    OpenWithDesktop(QUrl::fromLocalFile(FolderOf(filePath)), parent);
}

void OpenWithDesktop(const QUrl& url, QWidget* parent) {
    ShellOpen::OpenOrReport(url, parent, url.isLocalFile() ? url.toLocalFile() : url.toString());
}
