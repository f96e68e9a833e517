#include "core/app/JsonLine.h"

#include <gtest/gtest.h>

#include <string>

#include "core/app/Utf8Text.h"

namespace {

// AppendJsonEscaped appends to out, so starting from an empty string leaves only the escaped text.
std::string Escaped(std::string_view text) {
    std::string out;
    AppendJsonEscaped(out, text);
    return out;
}

TEST(JsonLine, KeysInOrderWithTypes) {
    JsonLine line;
    // Integers are written without quotes, negative ones included, and AddNull writes a bare null.
    line.Add("proto", "TCP").Add("lport", int64_t{8080}).AddNull("pid").Add("neg", int64_t{-1});
    EXPECT_EQ(line.Text(), R"({"proto":"TCP","lport":8080,"pid":null,"neg":-1})");
    EXPECT_EQ(JsonLine().Text(), "{}");
}

TEST(JsonLine, EscapesKeysAndValues) {
    JsonLine line;
    line.Add("a\"b", "c\\d");
    EXPECT_EQ(line.Text(), R"({"a\"b":"c\\d"})");
}

// In the case "\xe2\x82x" the sequence breaks at 'x', so the two leading bytes each become a
// replacement and 'x' stays.
TEST(JsonLine, EscapesOutsideText) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain name", "plain name"},
        {"quote\"back\\slash", "quote\\\"back\\\\slash"},
        {"tab\tnl\ncr\r", "tab\\u0009nl\\u000acr\\u000d"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x1b[31mred", "\\u001b[31mred"},
        {"del\x7f", "del\x7f"},  // valid in JSON strings
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff", "\xef\xbf\xbd"},
        {"a\x80z", "a\xef\xbf\xbdz"},                              // stray continuation byte
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong "/"
        {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // overlong, 3 bytes
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate D800
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
        {"end\xc3", "end\xef\xbf\xbd"},              // truncated at the end
        {"\xe2\x82x", "\xef\xbf\xbd\xef\xbf\xbdx"},  // truncated in the middle
        {"\xc2\x85", "\xc2\x85"},                    // NEL is valid UTF-8 and JSON
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Escaped(c.in), c.out) << c.in;
    }
}

// Utf8SequenceLength returns the byte length of a valid sequence at pos, and 0 when the sequence
// is cut short or pos is at the end. Utf8Width counts one per character and one per invalid byte,
// so "ab" + é + 0xFF gives 2 + 1 + 1 = 4.
TEST(Utf8Text, SequenceLengthAndWidth) {
    EXPECT_EQ(Utf8SequenceLength("a", 0), 1u);
    EXPECT_EQ(Utf8SequenceLength("\xc3\xa9", 0), 2u);
    EXPECT_EQ(Utf8SequenceLength("\xef\xbf\xbf", 0), 3u);
    EXPECT_EQ(Utf8SequenceLength("\xf4\x8f\xbf\xbf", 0), 4u);
    EXPECT_EQ(Utf8SequenceLength("\xc3", 0), 0u);
    EXPECT_EQ(Utf8SequenceLength("a", 1), 0u);  // past the end
    EXPECT_EQ(Utf8Width(""), 0u);
    EXPECT_EQ(Utf8Width("caf\xc3\xa9"), 4u);
    EXPECT_EQ(Utf8Width("\xff\xfe"), 2u);
    EXPECT_EQ(Utf8Width("ab\xc3\xa9\xff"), 4u);
}

// A two-byte C1 control such as 0x9B becomes one '?', and an escape loses only its ESC byte, so
// the printable "[2J" after it remains.
TEST(Utf8Text, TerminalTextDefusesControls) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"firefox", "firefox"},
        {"\x1b]0;title\x07", "?]0;title?"},
        {"a\nb\rc\td", "a?b?c?d"},
        {"del\x7f", "del?"},
        {"c1\xc2\x9b"
         "31m",
         "c1?31m"},  // CSI as a C1 control
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff\xc3", "bad??"},
        {std::string("n\0l", 3), "n?l"},
        {"", ""},
        {"\xc3\xa9\x1b[2J", "\xc3\xa9?[2J"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
    }
}

}  // namespace
