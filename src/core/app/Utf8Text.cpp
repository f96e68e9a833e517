/*
 * Validates UTF-8 one sequence at a time and builds the other text helpers on that check:
 * ValidUtf8 and TerminalText replace what Utf8SequenceLength rejects, Utf8Width counts sequences,
 * and AppendUtf8 encodes code points the other way.
 */
#include "core/app/Utf8Text.h"

// Takes the length from the lead byte, narrows the second byte's range for the leads that could
// encode overlong forms, surrogates or values past U+10FFFF, and requires 0x80–0xBF for the rest.
// Example: E0 9F 80 fails because 9F is below A0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    if (i >= text.size()) {
        return 0;
    }
    const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing past U+10FFFF
        }
    } else {
        // Bytes 0x80–0xC1 (continuation bytes and overlong two-byte leads) and 0xF5–0xFF start no
        // sequence.
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        // Each rejected byte becomes its own three-byte U+FFFD and scanning resumes at the next
        // byte, so a three-byte sequence cut to E2 82 gives two replacements.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

size_t Utf8Width(std::string_view text) {
    // ASCII, nearly every text here, is one character a byte.
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    size_t width = i;
    // Each valid sequence and each invalid byte adds one: "aé\xFF" counts 1 from the ASCII loop
    // plus 2 here.
    for (; i < text.size(); ++width) {
        const size_t length = Utf8SequenceLength(text, i);
        i += length == 0 ? 1 : length;
    }
    return width;
}

std::string TerminalText(std::string_view text) {
    // Printable ASCII, nearly every text here, is taken as it is.
    size_t i = 0;
    while (i < text.size() && text[i] >= 0x20 && text[i] < 0x7F) {
        ++i;
    }
    std::string out(text.substr(0, i));
    if (i == text.size()) {
        return out;
    }
    out.reserve(text.size());
    while (i < text.size()) {
        const size_t length = Utf8SequenceLength(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c0 = length == 1 && (c < 0x20 || c == 0x7F);
        // The C1 controls U+0080–U+009F are C2 80 to C2 9F; text[i + 1] exists because length 2
        // was checked.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || c0 || c1) {
            out += '?';
            i += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Picks the length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four.
// Example: 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
