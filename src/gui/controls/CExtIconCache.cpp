/*
 * Maps executable paths to icons taken from the *.desktop entries in the given folders. Icon first
 * checks a per-path cache; on a miss it scans every entry once and looks the program up by
 * canonical path, then by bare file name. The Icon= name is resolved as an absolute file, a theme
 * icon or a file in /usr/share/pixmaps. A file system watcher on the folders restarts a 300 ms
 * single-shot timer on each change. When the timer fires, Invalidate drops both tables and the
 * scanned flag and calls the changed callback.
 */
#include "gui/controls/CExtIconCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include "gui/controls/GuiResources.h"

namespace {

// The program named by an Exec= line: its first word, unquoted, after any "env VAR=x".
QString ProgramOfExec(const QString& exec) {
    // Splits on unquoted white space, and quote characters are dropped; for example `env LANG=C
    // "/opt/my app/run" --x` gives env, LANG=C, /opt/my app/run, --x, and the result is /opt/my
    // app/run.
    QStringList words;
    QString word;
    bool quoted = false;
    for (const QChar c : exec) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c.isSpace() && !quoted) {
            if (!word.isEmpty()) {
                words << word;
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) {
        words << word;
    }
    int at = 0;
    // Comparing only the file name also matches /usr/bin/env; after it, VAR=x assignments and
    // options starting with '-' are skipped.
    if (at < words.size() && QFileInfo(words[at]).fileName() == QLatin1String("env")) {
        ++at;
        while (at < words.size() && (words[at].contains(u'=') || words[at].startsWith(u'-'))) {
            ++at;
        }
    }
    // An empty Exec=, or one holding only env and its assignments, yields an empty string, and the
    // entry is then ignored.
    return at < words.size() ? words[at] : QString();
}

}  // namespace

CExtIconCache::CExtIconCache(QStringList applicationFolders)
    : folders_(std::move(applicationFolders)),
      watcher_(std::make_unique<QFileSystemWatcher>()),
      settle_(std::make_unique<QTimer>()) {
    InitGuiResources();
    // When the theme has no such icon, the bundled executable icon is used as the generic
    // fallback.
    generic_ = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                QIcon(QStringLiteral(":/icons/executable.svg")));
    for (const QString& folder : folders_) {
        // A folder that does not exist is not watched, and the scan finds no entries in it.
        if (QFileInfo(folder).isDir()) {
            watcher_->addPath(folder);
        }
    }
    // A package installation writes many entries: they are read again once it settles.
    settle_->setSingleShot(true);
    settle_->setInterval(300);
    // Each change restarts the timer, so a burst of changes less than 300 ms apart ends in a
    // single Invalidate.
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, settle_.get(),
                     qOverload<>(&QTimer::start));
    QObject::connect(settle_.get(), &QTimer::timeout, watcher_.get(), [this] { Invalidate(); });
}

CExtIconCache::~CExtIconCache() = default;

void CExtIconCache::Invalidate() {
    // The icon cache is emptied too, so generic icons cached before an entry appeared are looked
    // up again.
    scanned_ = false;
    iconByProgram_.clear();
    cache_.clear();
    if (changed_) {
        changed_();
    }
}

QStringList CExtIconCache::DefaultApplicationFolders() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QIcon CExtIconCache::Icon(const QString& executablePath) {
    // Keyed by the path string as given, so two spellings of one file are cached separately but
    // resolve to the same icon.
    auto cached = cache_.constFind(executablePath);
    if (cached != cache_.constEnd()) {
        return *cached;
    }
    QIcon icon = generic_;
    // An empty path gets the generic icon, and it is cached under the empty key.
    if (!executablePath.isEmpty()) {
        ScanDesktopEntries();
        const QFileInfo info(executablePath);
        QString canonical = info.canonicalFilePath();
        // canonicalFilePath is empty for a file that does not exist, and the given path is used as
        // the key instead.
        if (canonical.isEmpty()) {
            canonical = executablePath;
        }
        QString name = iconByProgram_.value(canonical);
        if (name.isEmpty()) {
            // The bare-name fallback covers an executable run from another place than the one the
            // entry's Exec names.
            name = iconByProgram_.value(info.fileName());
        }
        if (!name.isEmpty()) {
            const QIcon found = ResolveIconName(name);
            if (!found.isNull()) {
                icon = found;
            }
        }
    }
    cache_.insert(executablePath, icon);
    return icon;
}

void CExtIconCache::ScanDesktopEntries() {
    if (scanned_) {
        return;
    }
    // Set before reading, so folders or files that fail to read are not tried again until the next
    // Invalidate.
    scanned_ = true;
    for (const QString& folder : folders_) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files);
        for (const QString& file : files) {
            QFile desktop(dir.filePath(file));
            if (!desktop.open(QIODevice::ReadOnly | QIODevice::Text)) {
                continue;
            }
            QTextStream in(&desktop);
            bool mainGroup = false;
            QString exec;
            QString iconName;
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.startsWith(u'[')) {
                    // Only keys inside [Desktop Entry] count; an Exec= in a later group such as an
                    // action group cannot override them. A repeated key in the main group replaces
                    // the earlier one.
                    mainGroup = (line == QLatin1String("[Desktop Entry]"));
                } else if (mainGroup && line.startsWith(QLatin1String("Exec="))) {
                    exec = line.mid(5);
                } else if (mainGroup && line.startsWith(QLatin1String("Icon="))) {
                    iconName = line.mid(5).trimmed();
                }
            }
            const QString program = ProgramOfExec(exec);
            if (program.isEmpty() || iconName.isEmpty()) {
                continue;
            }
            QString resolved =
                QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
            const QString canonical = QFileInfo(resolved).canonicalFilePath();
            // The first entry found wins: the user's folder comes before the system's.
            if (!canonical.isEmpty() && !iconByProgram_.contains(canonical)) {
                iconByProgram_.insert(canonical, iconName);
            }
            const QString bare = QFileInfo(program).fileName();
            // The bare name is recorded even when the canonical path was not, and here too the
            // earlier folder wins.
            if (!iconByProgram_.contains(bare)) {
                iconByProgram_.insert(bare, iconName);
            }
        }
    }
}

QIcon CExtIconCache::ResolveIconName(const QString& name) {
    // An absolute Icon= value is used only if that file exists; otherwise the result is a null
    // icon.
    if (QDir::isAbsolutePath(name)) {
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    }
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) {
        return icon;
    }
    // The first existing file wins, tried in the order png, svg, xpm.
    for (const char* suffix : {".png", ".svg", ".xpm"}) {
        const QString path = QStringLiteral("/usr/share/pixmaps/") + name + QLatin1String(suffix);
        if (QFileInfo::exists(path)) {
            return QIcon(path);
        }
    }
    // A null icon tells Icon to keep the generic one.
    return {};
}
