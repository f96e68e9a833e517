#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/app/ISettingsBackend.h"

// Reads the window's settings file (an INI file in the form Qt's QSettings writes it) for
// the console program, which has no Qt: groups "a/b" are the section [a] with keys
// "b\name", the group "General" is [%General] while a hand-written plain [General] holds
// keys outside any group (read first, as the window does), names escape odd characters
// as %XX or %UXXXX, and values may be quoted with C escapes, hold a list (unquoted commas,
// read as one text joined with ","), or be @ByteArray(...).
//
// The file is read once; writes change only the copy in memory, so the console never
// rewrites the window's file. Lines that make no sense are skipped and counted.
class IniSettingsBackend : public ISettingsBackend {
public:
    // Reads `text`, the file's contents.
    explicit IniSettingsBackend(std::string_view text);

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

    // Lines that were neither a section, a value, a comment nor empty.
    size_t SkippedLines() const { return skipped_; }

private:
    enum class Kind { Text, List, Binary };
    struct Value {
        Kind kind = Kind::Text;
        std::string bytes;
    };
    const Value* Find(const std::string& section, const std::string& name) const;

    // By full key: "Vistrel/Logger/Columns width", or "name" outside any group.
    std::map<std::string, Value> values_;
    size_t skipped_ = 0;
};
