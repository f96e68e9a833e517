/*
 * Maps a help context to an HTML page in the "help" folder under the program folder and opens it
 * with ShellOpen. A missing file is reported as not found before any opening is tried.
 */
#include "gui/shell/HelpPages.h"

#include <QFileInfo>
#include <QUrl>

#include "core/app/AppPaths.h"
#include "gui/shell/ShellOpen.h"

QString HelpPages::PageFor(int context) {
    // Any context not listed, including the main topic, falls back to "index.html".
    switch (context) {
        case 0x200D9:
            return QStringLiteral("options-general.html");
        case 0x200DA:
            return QStringLiteral("options-interface.html");
        case 0x200DC:
            return QStringLiteral("options-connections.html");
        case 0x200DD:
            return QStringLiteral("options-statistics.html");
        default:
            return QStringLiteral("index.html");
    }
}

QString HelpPages::PathFor(int context) {
    // The program folder is joined without a separator, so it must end in one; "/opt/p/" gives
    // "/opt/p/help/index.html".
    return QString::fromStdString(AppPaths::Instance().ProgramFolder()) + QStringLiteral("help/") +
           PageFor(context);
}

void HelpPages::Open(int context, QWidget* parent) {
    const QString path = PathFor(context);
    // Checking first turns a missing page into a not-found warning rather than an opening failure.
    if (!QFileInfo(path).isFile()) {
        ShellOpen::ReportNotFound(parent, path);
        return;
    }
    // A browser that is not there, or no program for HTML pages, is reported too.
    ShellOpen::OpenOrReport(QUrl::fromLocalFile(path), parent, path);
}
