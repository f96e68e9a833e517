#pragma once

#include <QUrl>
#include <functional>

class QWidget;

// Opens addresses and files with the user's own programs (the browser, the editor).
class CShellOpen {
public:
    // False when no program took it.
    static bool Open(const QUrl& url);

    // The warning that `what` could not be opened or started (text 263).
    static void ReportNotStarted(QWidget* parent, const QString& what);
    // The warning that `what` was not found (text 264).
    static void ReportNotFound(QWidget* parent, const QString& what);

    // Replaces the opener (tests record instead of starting a browser); empty restores it.
    using Handler = std::function<bool(const QUrl&)>;
    static void SetHandler(Handler handler);
    // Replaces the warning boxes of the reports (tests record them); empty restores them.
    using MessageHandler = std::function<void(const QString& text)>;
    static void SetMessageHandler(MessageHandler handler);
};
