#pragma once

#include <QSettings>
#include <QString>

#include "core/app/ISettingsBackend.h"

// The program's settings file: INI format in the user's configuration folder
// ($XDG_CONFIG_HOME/Quorvane/Reri Vistrel.ini). Sections are groups; a backslash in a
// section name ("Vistrel\Logger") nests a group. Binary values are stored as byte arrays.
// Since INI keeps no types, an integer is whatever text reads as a whole decimal number.
// A file that cannot be parsed is copied to "<file>.damaged" before it is ever rewritten.
class QSettingsBackend : public ISettingsBackend {
public:
    // The real location.
    QSettingsBackend();
    // Another INI file (tests, or a copy of the settings).
    explicit QSettingsBackend(const QString& iniFile);

    std::optional<int32_t> ReadInt(const std::string& section, const std::string& name) override;
    std::optional<std::string> ReadText(const std::string& section,
                                        const std::string& name) override;
    std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section,
                                                   const std::string& name) override;

    void WriteInt(const std::string& section, const std::string& name, int32_t value) override;
    void WriteText(const std::string& section, const std::string& name,
                   const std::string& value) override;
    void WriteBinary(const std::string& section, const std::string& name,
                     const std::vector<uint8_t>& value) override;

    void Flush() override;

    QString FileName() const { return settings.fileName(); }

private:
    void KeepDamagedFile();
    QString Key(const std::string& section, const std::string& name) const;

    QSettings settings;
};
