#include "gui/controls/FlagCache.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

namespace {

// The flag drawn 4:3 in a square icon with a thin grey outline, so that mostly white
// flags (or a red dot on white) still read as flags on a white row; at the sizes the
// list asks for at 1x to 2x scale.
QIcon OutlinedFlag(const QIcon& flag) {
    QIcon icon;
    for (int side : {16, 20, 24, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const int height = side * 3 / 4;
        const QRect area(0, (side - height) / 2, side, height);
        flag.paint(&painter, area.adjusted(1, 1, -1, -1), Qt::AlignCenter, QIcon::Normal,
                   QIcon::On);
        painter.setPen(QColor(110, 110, 110, 200));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

FlagCache::FlagCache(QString flagFolder) : folder_(std::move(flagFolder)) {}

QIcon FlagCache::FlagIcon(const QString& countryCode) {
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
        for (const char* suffix : {".png", ".svg"}) {
            const QString path = QDir(folder_).filePath(code + QLatin1String(suffix));
            if (QFileInfo::exists(path)) {
                icon = OutlinedFlag(QIcon(path));
                break;
            }
        }
    }
    cache_.insert(code, icon);
    return icon;
}
