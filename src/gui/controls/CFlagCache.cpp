/*
 * Looks up flag icons by country code, trimmed and lower-cased, and caches every answer. This
 * includes the empty icon for a code without a file, so each code touches the file system at most
 * once.
 */
#include "gui/controls/CFlagCache.h"

#include <QDir>
#include <QFileInfo>

CFlagCache::CFlagCache(QString flagFolder) : folder_(std::move(flagFolder)) {}

QIcon CFlagCache::FlagIcon(const QString& countryCode) {
    const QString code = countryCode.trimmed().toLower();
    auto cached = cache_.constFind(code);
    if (cached != cache_.constEnd()) {
        return *cached;
    }
    QIcon icon;
    // Only plain two-letter codes name a file: nothing else reaches the file system.
    const bool plain = code.size() == 2 && code[0].isLetter() && code[1].isLetter() &&
                       code[0].unicode() < 128 && code[1].unicode() < 128;
    if (plain) {
        // PNG is tried before SVG, and the first file that exists wins.
        for (const char* suffix : {".png", ".svg"}) {
            const QString path = QDir(folder_).filePath(code + QLatin1String(suffix));
            if (QFileInfo::exists(path)) {
                icon = QIcon(path);
                break;
            }
        }
    }
    // An empty icon is stored too, so a missing flag is not searched for again.
    cache_.insert(code, icon);
    return icon;
}
