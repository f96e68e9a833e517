#pragma once

#include <QColor>
#include <QString>
#include <string>

#include "core/app/SettingsStore.h"
#include "core/lang/Translator.h"

// The GUI's edge for core texts and colours: language texts and UTF-8 strings become
// QStrings, stored colour values QColors.

inline QString Tr(int id) {
    return QString::fromStdString(Text(id));
}

inline QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QColor ToQColor(ColorRef colour) {
    return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}
