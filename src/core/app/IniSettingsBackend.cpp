/*
 * Parses QSettings-style INI text once, in the constructor, into a map from full key to a typed
 * value, then answers reads from that map. Lines are taken one by one. Section headers set the
 * current group, key lines have their names decoded and their values classed as Binary, List or
 * Text, and anything unusable raises the skipped count. Reads look a section and name up through
 * Find and return nothing when the kind does not fit; writes only replace map entries.
 */
#include "core/app/IniSettingsBackend.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "core/app/Utf8Text.h"

namespace {

// '\r' counts as blank so that the lines of a CRLF file trim cleanly.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Accepts only a non-empty run that is all hex digits and fits in 32 bits: "4e" gives 0x4E, while
// "", "4g" or a sign give false.
bool Hex(std::string_view digits, uint32_t& out) {
    if (digits.empty()) {
        return false;
    }
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// A section or key name: %XX is a Latin-1 character, %UXXXX any character, "\" is the
// group separator "/".
std::string Name(std::string_view raw) {
    // For example, "%U00e9" becomes é in UTF-8 and "%20" becomes a space. %U is tried first and
    // needs all four digits present; a % that starts no valid escape is kept as it is.
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        uint32_t code = 0;
        if (raw[i] == '%' && i + 5 < raw.size() && raw[i + 1] == 'U' &&
            Hex(raw.substr(i + 2, 4), code)) {
            AppendUtf8(out, code);
            i += 5;
        } else if (raw[i] == '%' && i + 2 < raw.size() && Hex(raw.substr(i + 1, 2), code)) {
            AppendUtf8(out, code);
            i += 2;
        } else {
            out += raw[i] == '\\' ? '/' : raw[i];
        }
    }
    return out;
}

// The C escapes QSettings writes inside values; \x is a byte in binary values and a
// character in texts.
size_t Unescape(std::string_view s, size_t i, std::string& out, bool binary) {
    // `i` is the index just after the backslash, and the return value is where reading goes on. \x
    // takes every following hex digit, keeping only the low byte in binary values (\x1ff gives
    // 0xFF); with no digits it drops the x and adds nothing. An unknown escape such as \" adds its
    // character, and a backslash at the very end adds itself.
    const char c = i < s.size() ? s[i] : '\\';
    switch (c) {
        case 'a':
            out += '\a';
            return i + 1;
        case 'b':
            out += '\b';
            return i + 1;
        case 'f':
            out += '\f';
            return i + 1;
        case 'n':
            out += '\n';
            return i + 1;
        case 'r':
            out += '\r';
            return i + 1;
        case 't':
            out += '\t';
            return i + 1;
        case 'v':
            out += '\v';
            return i + 1;
        case 'x': {
            size_t end = i + 1;
            while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])) != 0) {
                ++end;
            }
            uint32_t code = 0;
            if (!Hex(s.substr(i + 1, end - i - 1), code)) {
                return end;
            }
            if (binary) {
                out += static_cast<char>(code & 0xFF);
            } else {
                AppendUtf8(out, code);
            }
            return end;
        }
        case '0':
            out += '\0';
            return i + 1;
        default:
            out += c;
            return i + 1;
    }
}

// The stored key of a setting: its section's groups and its name, joined by "/".
std::string GroupKey(const std::string& section, const std::string& name) {
    std::string key = section + "/" + name;
    // Only the section's backslashes become "/": "Vistrel\Logger" and "Columns width" give
    // "Vistrel/Logger/Columns width", matching the keys the constructor builds.
    for (size_t i = 0; i < section.size(); ++i) {
        key[i] = key[i] == '\\' ? '/' : key[i];
    }
    return key;
}

}  // namespace

IniSettingsBackend::IniSettingsBackend(std::string_view text) {
    std::string group;  // "" outside any group
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line feed still ends at the end of the text.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // An unclosed header is skipped and counted, and the current group stays as it was.
            if (line.back() != ']') {
                ++skipped_;
                continue;
            }
            const std::string_view raw = line.substr(1, line.size() - 2);
            // A plain [General] holds keys outside any group; [%General] is the group.
            group = raw == "General" ? std::string() : raw == "%General" ? "General" : Name(raw);
            continue;
        }
        const size_t equals = line.find('=');
        // A line without "=", or with nothing before it, has no key.
        if (equals == std::string_view::npos || equals == 0) {
            ++skipped_;
            continue;
        }
        const std::string key = Name(Trimmed(line.substr(0, equals)));
        const std::string_view raw = Trimmed(line.substr(equals + 1));
        Value value;
        if (raw.starts_with("@ByteArray(") && raw.back() == ')') {
            value.kind = Kind::Binary;
            // "@ByteArray(" is 11 characters, so the inside drops them and the closing ")":
            // "@ByteArray(a\x01)" gives the bytes 'a' and 0x01.
            const std::string_view inside = raw.substr(11, raw.size() - 12);
            for (size_t i = 0; i < inside.size();) {
                i = inside[i] == '\\' ? Unescape(inside, i + 1, value.bytes, true)
                                      : (value.bytes += inside[i], i + 1);
            }
        } else if (raw.starts_with("@") && !raw.starts_with("@@")) {
            ++skipped_;  // a variant of a kind no setting uses
            continue;
        } else {
            // "@@" stands for a text starting with "@", so "@@x" reads as "@x".
            const std::string_view body = raw.starts_with("@@") ? raw.substr(1) : raw;
            bool quoted = false;
            for (size_t i = 0; i < body.size();) {
                const char c = body[i];
                // Quotes only switch the quoted state and are dropped. A comma outside them marks
                // a list but stays in the text, so a,b reads as the text "a,b".
                if (c == '"') {
                    quoted = !quoted;
                    ++i;
                } else if (c == '\\') {
                    i = Unescape(body, i + 1, value.bytes, false);
                } else {
                    if (c == ',' && !quoted) {
                        value.kind = Kind::List;
                    }
                    value.bytes += c;
                    ++i;
                }
            }
        }
        // A key seen again replaces the earlier value.
        values_[group.empty() ? key : group + "/" + key] = std::move(value);
    }
}

const IniSettingsBackend::Value* IniSettingsBackend::Find(const std::string& section,
                                                          const std::string& name) const {
    // As the window reads it: a value under a plain [General] counts first.
    if (section == "General") {
        const auto plain = values_.find(name);
        if (plain != values_.end()) {
            return &plain->second;
        }
    }
    // Otherwise the grouped key is looked up. For section "General" and name "x", the plain "x" is
    // tried first, then "General/x" as read from [%General].
    const auto it = values_.find(GroupKey(section, name));
    return it == values_.end() ? nullptr : &it->second;
}

std::optional<int32_t> IniSettingsBackend::ReadInt(const std::string& section,
                                                   const std::string& name) {
    const Value* v = Find(section, name);
    // A list, unlike plain text, never reads as a number.
    if (v == nullptr || v->kind != Kind::Text) {
        return std::nullopt;
    }
    const std::string_view text = Trimmed(v->bytes);
    long long number = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), number, 10);
    // A 32-bit word: negative numbers and unsigned ones up to 0xFFFFFFFF both fit.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() ||
        number < std::numeric_limits<int32_t>::min() ||
        number > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
        return std::nullopt;
    }
    // Numbers from INT32_MIN to 0xFFFFFFFF are accepted and kept as their 32-bit pattern:
    // "4294967295" gives -1 and "-5" gives -5, while "4294967296" or "12x" give nothing.
    return static_cast<int32_t>(static_cast<uint32_t>(number));
}

std::optional<std::string> IniSettingsBackend::ReadText(const std::string& section,
                                                        const std::string& name) {
    const Value* v = Find(section, name);
    // Text and list values both read as text.
    if (v == nullptr || v->kind == Kind::Binary) {
        return std::nullopt;
    }
    return v->bytes;
}

std::optional<std::vector<uint8_t>> IniSettingsBackend::ReadBinary(const std::string& section,
                                                                   const std::string& name) {
    const Value* v = Find(section, name);
    if (v == nullptr || v->kind != Kind::Binary) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(v->bytes.begin(), v->bytes.end());
}

void IniSettingsBackend::WriteInt(const std::string& section, const std::string& name,
                                  int32_t value) {
    // Stored as decimal text, so ReadInt gives the same value back.
    WriteText(section, name, std::to_string(value));
}

void IniSettingsBackend::WriteText(const std::string& section, const std::string& name,
                                   const std::string& value) {
    // Always stored under the grouped key, replacing any value there, whatever its kind.
    values_[GroupKey(section, name)] = Value{Kind::Text, value};
}

void IniSettingsBackend::WriteBinary(const std::string& section, const std::string& name,
                                     const std::vector<uint8_t>& value) {
    values_[GroupKey(section, name)] = Value{Kind::Binary, std::string(value.begin(), value.end())};
}
