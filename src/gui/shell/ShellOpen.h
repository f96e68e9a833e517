#pragma once

#include <QUrl>
#include <functional>

class QWidget;

// Opens addresses and files with the user's own programs (the browser, the editor, the
// file manager).
class ShellOpen {
public:
    // False when no program took it.
    static bool Open(const QUrl& url);
    // Opens `url` and, when that fails, says why in a message over `parent` naming `what`:
    // no program is set up for it, the opener reported an error (in its own words too), or
    // no opener could be started. The desktop's opener (xdg-open) is watched until it ends,
    // since it reports a missing handler only through its exit code and standard error.
    static void OpenOrReport(const QUrl& url, QWidget* parent, const QString& what);

    // The warning that `what` could not be opened or started (text 263), with `reason`
    // after it when there is one.
    static void ReportNotStarted(QWidget* parent, const QString& what,
                                 const QString& reason = QString());
    // The warning that `what` was not found (text 264).
    static void ReportNotFound(QWidget* parent, const QString& what);

    // Replaces the opener (tests record instead of starting a browser); empty restores it.
    using Handler = std::function<bool(const QUrl&)>;
    static void SetHandler(Handler handler);
    // Replaces the warning boxes of the reports (tests record them); empty restores them.
    using MessageHandler = std::function<void(const QString& text)>;
    static void SetMessageHandler(MessageHandler handler);
};
