#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object written on one line, keys in the order they are added. Keys and
// values are escaped so that any text, including names with control characters or
// broken UTF-8, gives valid JSON.
class JsonLine {
public:
    JsonLine& Add(std::string_view key, std::string_view value);
    JsonLine& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonLine& Add(std::string_view key, int64_t value);
    JsonLine& AddNull(std::string_view key);
    JsonLine& AddUnsigned(std::string_view key, uint64_t value);
    // A finite number in its shortest exact decimal form; anything else gives null.
    JsonLine& AddReal(std::string_view key, double value);
    // The finished object, "{...}" without a line feed.
    std::string Text() const { return text_ + "}"; }

private:
    void Key(std::string_view key);
    std::string text_ = "{";
};

// Appends `text` to `out` as the inside of a JSON string: quotes and backslashes
// escaped, control characters as \u00XX, each byte of invalid UTF-8 as U+FFFD.
void AppendJsonEscaped(std::string& out, std::string_view text);
