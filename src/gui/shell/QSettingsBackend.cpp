#include "gui/shell/QSettingsBackend.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <limits>

#include "core/app/ProductInfo.h"

QSettingsBackend::QSettingsBackend()
    : settings(QSettings::IniFormat, QSettings::UserScope,
               QString::fromUtf8(ProductInfo::organisation),
               QString::fromUtf8(ProductInfo::appName)) {
    KeepDamagedFile();
}

QSettingsBackend::QSettingsBackend(const QString& iniFile)
    : settings(iniFile, QSettings::IniFormat) {
    KeepDamagedFile();
}

void QSettingsBackend::KeepDamagedFile() {
    // A file QSettings cannot parse is rewritten from what it understood at the next save,
    // dropping the rest; the original is kept beside it so nothing the user had is lost.
    if (settings.status() != QSettings::FormatError) {
        return;
    }
    const QString copy = settings.fileName() + QStringLiteral(".damaged");
    QFile::remove(copy);
    QFile::copy(settings.fileName(), copy);
}

QString QSettingsBackend::Key(const std::string& section, const std::string& name) const {
    // QSettings keeps its group "General" as [%General] and reads a plain [General] as
    // keys outside any group. A value placed under [General] by hand, as the README
    // says, is the one that counts, read and written where it stands.
    if (section == "General") {
        const QString plain = QString::fromStdString(name);
        if (settings.contains(plain)) {
            return plain;
        }
    }
    QString group = QString::fromStdString(section);
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group + QLatin1Char('/') + QString::fromStdString(name);
}

std::optional<int32_t> QSettingsBackend::ReadInt(const std::string& section,
                                                 const std::string& name) {
    const QVariant value = settings.value(Key(section, name));
    if (!value.isValid() || value.typeId() == QMetaType::QStringList ||
        value.typeId() == QMetaType::QByteArray) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
    // A 32-bit word: negative numbers and unsigned ones up to 0xFFFFFFFF both fit.
    if (!ok || number < std::numeric_limits<int32_t>::min() ||
        number > qlonglong{std::numeric_limits<uint32_t>::max()}) {
        return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(number));
}

std::optional<std::string> QSettingsBackend::ReadText(const std::string& section,
                                                      const std::string& name) {
    const QVariant value = settings.value(Key(section, name));
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray) {
        return std::nullopt;
    }
    // A hand-edited value with bare commas reads as a list: it was one text.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    }
    return value.toString().toStdString();
}

std::optional<std::vector<uint8_t>> QSettingsBackend::ReadBinary(const std::string& section,
                                                                 const std::string& name) {
    const QVariant value = settings.value(Key(section, name));
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    const QByteArray bytes = value.toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void QSettingsBackend::WriteInt(const std::string& section, const std::string& name,
                                int32_t value) {
    settings.setValue(Key(section, name), value);
}

void QSettingsBackend::WriteText(const std::string& section, const std::string& name,
                                 const std::string& value) {
    settings.setValue(Key(section, name), QString::fromStdString(value));
}

void QSettingsBackend::WriteBinary(const std::string& section, const std::string& name,
                                   const std::vector<uint8_t>& value) {
    settings.setValue(Key(section, name), QByteArray(reinterpret_cast<const char*>(value.data()),
                                                     static_cast<qsizetype>(value.size())));
}

void QSettingsBackend::Flush() {
    settings.sync();
}
