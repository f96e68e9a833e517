#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// Flag images by two-letter country code, read once from "<folder>/<code>.png" (or .svg)
// and kept for the program's life. An empty or unknown code has no flag.
class FlagCache {
public:
    explicit FlagCache(QString flagFolder);

    QIcon FlagIcon(const QString& countryCode);

private:
    QString folder_;
    QHash<QString, QIcon> cache_;
};
