/*
 * Keeps settings in a map keyed by (section, name), each entry holding an int, a text or a byte
 * vector. Every typed read and write override goes through one template reader and one writer. The
 * writer replaces any earlier value of any kind and counts each call. The reader gives nothing
 * when the key is absent or holds another kind. Because the map orders keys by section and then
 * name, a section's entries sit together in name order, which Names relies on.
 */
#include "core/app/MemorySettingsBackend.h"

template <typename T>
std::optional<T> MemorySettingsBackend::Read(const std::string& section,
                                             const std::string& name) const {
    const auto it = values.find({section, name});
    // The kind check is exact, so a key written as text and read as a number gives std::nullopt
    // rather than a conversion.
    if (it == values.end() || !std::holds_alternative<T>(it->second)) {
        return std::nullopt;
    }
    return std::get<T>(it->second);
}

void MemorySettingsBackend::Write(const std::string& section, const std::string& name,
                                  Value value) {
    // operator[] inserts or overwrites, so writing a number over a text value changes that key's
    // kind.
    values[{section, name}] = std::move(value);
    // Counted even when the new value equals the old one.
    ++writes;
}

std::optional<int32_t> MemorySettingsBackend::ReadInt(const std::string& section,
                                                      const std::string& name) {
    return Read<int32_t>(section, name);
}

std::optional<std::string> MemorySettingsBackend::ReadText(const std::string& section,
                                                           const std::string& name) {
    return Read<std::string>(section, name);
}

std::optional<std::vector<uint8_t>> MemorySettingsBackend::ReadBinary(const std::string& section,
                                                                      const std::string& name) {
    return Read<std::vector<uint8_t>>(section, name);
}

void MemorySettingsBackend::WriteInt(const std::string& section, const std::string& name,
                                     int32_t value) {
    Write(section, name, value);
}

void MemorySettingsBackend::WriteText(const std::string& section, const std::string& name,
                                      const std::string& value) {
    Write(section, name, value);
}

void MemorySettingsBackend::WriteBinary(const std::string& section, const std::string& name,
                                        const std::vector<uint8_t>& value) {
    Write(section, name, value);
}

bool MemorySettingsBackend::Contains(const std::string& section, const std::string& name) const {
    return values.count({section, name}) != 0;
}

void MemorySettingsBackend::Remove(const std::string& section, const std::string& name) {
    values.erase({section, name});
}

std::vector<std::string> MemorySettingsBackend::Names(const std::string& section) const {
    std::vector<std::string> names;
    // The smallest key of the section is (section, empty name), and the walk stops at the first
    // key of another section; e.g. keys (A,x), (B,a), (B,b), (C,a) give a, b for section B.
    for (auto it = values.lower_bound({section, std::string()});
         it != values.end() && it->first.first == section; ++it) {
        names.push_back(it->first.second);
    }
    return names;
}
