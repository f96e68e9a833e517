/*
 * Turns host-name bytes into text that can be shown, and tells whether a name is really an address
 * written as text. SafeHostName steps through the input with DecodeOne, which checks one UTF-8
 * sequence at a time, and then escapes, replaces or copies each code point it gets back.
 * LooksLikeAddress strips the wrapping around a name and leaves the decision to ParseAddress.
 */
#include "core/resolve/HostNameText.h"

#include <cstdint>
#include <cstdio>

#include "core/engine/EndpointText.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsHiddenMark(uint32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when invalid.
size_t DecodeOne(std::string_view s, size_t i, uint32_t& cp) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = at(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    uint32_t min = 0;
    // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and anything
    // above 0xF4 would start a value above U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const uint8_t b = at(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // This catches overlong forms: E0 80 80 decodes to 0, which is below min 0x800, so it is
    // rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

std::string SafeHostName(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    char escape[16];
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp = 0;
        const size_t len = DecodeOne(raw, i, cp);
        if (len == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a valid sequence right after a bad byte is still
            // decoded. A truncated E2 82 at the end gives two replacements.
            ++i;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            out += escape;
        } else if (IsHiddenMark(cp)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else if (cp == '\\') {
            out += "\\\\";
        } else {
            out.append(raw.substr(i, len));
        }
        i += len;
    }
    return out;
}

bool LooksLikeAddress(std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!name.empty() && blank(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && blank(name.back())) {
        name.remove_suffix(1);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    IpAddress parsed;
    // The empty check makes "[]", "." and blank-only input false without calling ParseAddress.
    return !name.empty() && ParseAddress(name, parsed);
}
