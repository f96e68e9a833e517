#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <variant>

#include "core/app/ISettingsBackend.h"

// Settings kept in memory for the run only: for tests and for the console program.
// Values keep their kind; reading a value as another kind yields std::nullopt.
class MemorySettingsBackend : public ISettingsBackend {
public:
    using Value = std::variant<int32_t, std::string, std::vector<uint8_t>>;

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

    bool Contains(const std::string& section, const std::string& name) const;
    void Remove(const std::string& section, const std::string& name);
    // Value names of a section in name order.
    std::vector<std::string> Names(const std::string& section) const;
    // How many writes have been made (to see that an operation wrote nothing).
    size_t WriteCount() const { return writes; }

private:
    template <typename T>
    std::optional<T> Read(const std::string& section, const std::string& name) const;
    void Write(const std::string& section, const std::string& name, Value value);

    std::map<std::pair<std::string, std::string>, Value> values;
    size_t writes = 0;
};
