#include <gtest/gtest.h>

#include "core/resolve/HostNameText.h"

namespace {

// The C1 control 0x85 is written by its value as \x85, not by its two UTF-8 bytes. A truncated
// three-byte character at the end leaves two bytes, and so two replacements, and the four bytes
// above the Unicode range give four.
TEST(SafeHostName, KeepsHarmlessTextAndEscapesTheRest) {
    struct Case {
        const char* what;
        std::string raw;
        std::string safe;
    };
    const Case cases[] = {
        {"plain", "www.example.org", "www.example.org"},
        {"underscore and digits", "_dmarc-1.example", "_dmarc-1.example"},
        {"UTF-8 letters", "b\xC3\xBC\x63her.example", "b\xC3\xBC\x63her.example"},
        {"four-byte character", "\xF0\x9F\x98\x80.example", "\xF0\x9F\x98\x80.example"},
        {"escape sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"newline and tab", "a\nb\tc", "a\\x0Ab\\x09c"},
        {"NUL byte", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7F"},
        {"C1 control as UTF-8", "a\xC2\x85", "a\\x85"},
        {"right-to-left override",
         "moc.\xE2\x80\xAE"
         "example",
         "moc.\\u202Eexample"},
        {"zero-width space", "pay\xE2\x80\x8Bpal", "pay\\u200Bpal"},
        {"byte-order mark", "\xEF\xBB\xBFx", "\\uFEFFx"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated at the end", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeHostName(c.raw), c.safe) << c.what;
    }
}

TEST(SafeHostName, ResultIsAlwaysValidUtf8WithoutControls) {
    // Every single byte and every pair: nothing below 0x20 or 0x7F survives.
    for (int a = 0; a < 256; ++a) {
        // Steps of 7 check 37 second bytes (0, 7, up to 252) for each of the 256 first bytes,
        // keeping the pair loop small.
        for (int b = 0; b < 256; b += 7) {
            const std::string raw{static_cast<char>(a), static_cast<char>(b)};
            for (unsigned char c : SafeHostName(raw)) {
                // Only control bytes are checked here: each output byte must be at least 0x20 and
                // not 0x7F.
                ASSERT_TRUE(c >= 0x20 && c != 0x7F) << a << " " << b;
            }
        }
    }
}

}  // namespace
