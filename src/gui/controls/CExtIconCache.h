#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

// Small icons of executables, keyed by the exact executable path. An executable's icon
// is the one of the desktop entry that launches it; without one, a generic icon.
class CExtIconCache {
public:
    // The folders that hold *.desktop files, in the order they are searched
    // (default: the user's, then the system's XDG application folders).
    explicit CExtIconCache(QStringList applicationFolders = DefaultApplicationFolders());
    ~CExtIconCache();
    CExtIconCache(const CExtIconCache&) = delete;
    CExtIconCache& operator=(const CExtIconCache&) = delete;

    // Called (on the GUI thread) after the application folders changed, an installed or
    // removed program for example: icons asked for from then on come from the new entries.
    void SetChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }

    QIcon Icon(const QString& executablePath);
    QIcon GenericIcon() const { return generic_; }

    static QStringList DefaultApplicationFolders();

private:
    void ScanDesktopEntries();
    static QIcon ResolveIconName(const QString& name);
    void Invalidate();

    QStringList folders_;
    bool scanned_ = false;
    QHash<QString, QString> iconByProgram_;  // canonical path or bare file name -> Icon=
    QHash<QString, QIcon> cache_;
    QIcon generic_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> settle_;  // one re-read for a burst of changes
    std::function<void()> changed_;
};
