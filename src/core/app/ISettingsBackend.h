#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where settings are kept. Sections are names such as "General" or "Vistrel\Logger";
// a missing section or value reads as std::nullopt, and so does a value that is stored
// but cannot be read as the asked kind (ReadInt of "abc"). Writes create what is missing
// and never report failure.
class ISettingsBackend {
public:
    virtual ~ISettingsBackend() = default;

    virtual std::optional<int32_t> ReadInt(const std::string& section, const std::string& name) = 0;
    virtual std::optional<std::string> ReadText(const std::string& section,
                                                const std::string& name) = 0;
    virtual std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section,
                                                           const std::string& name) = 0;

    virtual void WriteInt(const std::string& section, const std::string& name, int32_t value) = 0;
    virtual void WriteText(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
    virtual void WriteBinary(const std::string& section, const std::string& name,
                             const std::vector<uint8_t>& value) = 0;

    // Makes written values durable (a no-op where writes are immediate).
    virtual void Flush() {}
};
