/*
 * Builds one JSON object in a string that starts as "{". Each Add writes a separating comma when
 * needed, then the escaped key and its value, and Text adds the closing brace.
 */
#include "core/app/JsonLine.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/app/Utf8Text.h"

void AppendJsonEscaped(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (length == 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, length));
        }
        i += length == 0 ? 1 : length;
    }
}

void JsonLine::Key(std::string_view key) {
    // Anything beyond the opening brace means a pair is already written.
    if (text_.size() > 1) {
        text_ += ',';
    }
    text_ += '"';
    AppendJsonEscaped(text_, key);
    text_ += "\":";
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
    Key(key);
    text_ += '"';
    AppendJsonEscaped(text_, value);
    text_ += '"';
    return *this;
}

JsonLine& JsonLine::Add(std::string_view key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::AddNull(std::string_view key) {
    Key(key);
    text_ += "null";
    return *this;
}

JsonLine& JsonLine::AddUnsigned(std::string_view key, uint64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::AddReal(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        return AddNull(key);
    }
    Key(key);
    char number[32];
    // std::to_chars gives the shortest text that reads back exactly, so 0.1 becomes "0.1", and 32
    // characters hold any double.
    const auto result = std::to_chars(number, number + sizeof number, value);
    text_.append(number, result.ptr);
    return *this;
}
