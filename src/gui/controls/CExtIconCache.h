#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

// Small icons of executables, keyed by the exact executable path. An executable's icon
// is the one of the desktop entry that launches it; without one, a generic icon.
class CExtIconCache {
public:
    // The folders that hold *.desktop files, in the order they are searched
    // (default: the user's, then the system's XDG application folders).
    explicit CExtIconCache(QStringList applicationFolders = DefaultApplicationFolders());

    QIcon Icon(const QString& executablePath);
    QIcon GenericIcon() const { return generic_; }

    static QStringList DefaultApplicationFolders();

private:
    void ScanDesktopEntries();
    static QIcon ResolveIconName(const QString& name);

    QStringList folders_;
    bool scanned_ = false;
    QHash<QString, QString> iconByProgram_;  // canonical path or bare file name -> Icon=
    QHash<QString, QIcon> cache_;
    QIcon generic_;
};
