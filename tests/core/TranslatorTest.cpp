/*
 * Checks the global language table. LoadLanguageFile reads UTF-8 (with or without a BOM) or
 * UTF-16LE with a BOM, with LF or CRLF line ends, and numbers each line that has an IDS_ key
 * followed by a quoted text from 100 on, keeping that first quoted text. Text returns an entry by
 * number, or "<LANG_ERROR>" for a number not loaded. A later load overlays earlier entries,
 * keeping those past its end. The fixture clears the table around each test, and File writes each
 * file under a fresh name in a TempFolder.
 */
#include "core/lang/Translator.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "core/lang/TextIds.h"

namespace {

class TranslatorTest : public ::testing::Test {
protected:
    TranslatorTest() { ClearLanguageTable(); }
    ~TranslatorTest() override { ClearLanguageTable(); }

    // The counter gives each file a new name, so a second file in one test does not overwrite the
    // first.
    std::string File(const std::string& bytes) {
        return temp.Write("lang" + std::to_string(files++) + ".rc", bytes);
    }

    TempFolder temp;
    int files = 0;
};

// UTF-16LE bytes of an ASCII or BMP text given as UTF-32 code points.
std::string Utf16Le(const std::u32string& text) {
    std::string out = "\xFF\xFE";
    for (char32_t c : text) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            for (char32_t unit : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
                out += static_cast<char>(unit & 0xFF);
                out += static_cast<char>(unit >> 8);
            }
        } else {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
    }
    return out;
}

struct FileCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;  // expected from number 100 on
};

// googletest prints a case through this, so failures show the case's name.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class TranslatorFileTest : public TranslatorTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(TranslatorFileTest, ReadsEntriesInOrder) {
    ASSERT_TRUE(LoadLanguageFile(File(GetParam().bytes)));
    const auto& texts = GetParam().texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Text(100 + static_cast<int>(i)), texts[i]) << "number " << 100 + i;
    }
    // The number just past the expected texts must be unknown, which proves no extra entry was
    // read.
    EXPECT_EQ(Text(100 + static_cast<int>(texts.size())), "<LANG_ERROR>");
}

const std::string kPlain =
    "// header\nIDS_LANGUAGE_NAME \"English\"\n\nIDS_OK \"OK\"\nIDS_CANCEL \"Cancel\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, TranslatorFileTest,
    ::testing::Values(
        FileCase{"PlainLf", kPlain, {"English", "OK", "Cancel"}},
        FileCase{"BomAndCrLf",
                 "\xEF\xBB\xBF// header\r\nIDS_LANGUAGE_NAME \"English\"\r\n\r\nIDS_OK "
                 "\"OK\"\r\nIDS_CANCEL \"Cancel\"\r\n",
                 {"English", "OK", "Cancel"}},
        FileCase{"Utf16LeWithCrLf",
                 Utf16Le(U"IDS_LANGUAGE_NAME \"Deutsch\"\r\nIDS_A \"Gr\u00FC\u00DFe \u20AC "
                         U"\U0001F600\"\r\nIDS_B \"x\"\r\n"),
                 {"Deutsch",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e \xE2\x82\xAC \xF0\x9F\x98\x80",
                  "x"}},
        FileCase{"LastLineWithoutLineEnd", "IDS_A \"a\"\nIDS_B \"b\"", {"a", "b"}},
        FileCase{"FirstQuotedTextOfTheLine", "IDS_A \"first\" \"second\"\n", {"first"}},
        FileCase{"QuotesBeforeTheKeyDoNotCount", "\"pre\" IDS_A \"text\"\n", {"text"}},
        FileCase{"EmptyTextIsStillNumbered", "IDS_A \"\"\nIDS_B \"b\"\n", {"", "b"}},
        FileCase{"CommentWithKeyAndQuotesShiftsNumbers",
                 "IDS_A \"a\"\n// IDS_OLD \"gone\"\nIDS_B \"b\"\n",
                 {"a", "gone", "b"}},
        FileCase{"LinesWithoutTwoQuotesAreSkipped",
                 "IDS_A \"open\nIDS_B no quotes\nIDS_C \"c\"\nno key \"x\"\n",
                 {"c"}},
        FileCase{"BackslashIsLiteral", "IDS_A \"one\\ntwo\\\\\"\n", {"one\\ntwo\\\\"}},
        FileCase{"EmptyFile", "", {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Rebuilds kPlain with CRLF line ends and a UTF-8 BOM. Numbers 100–103 must match, and 103 is the
// error text in both loads since kPlain has three entries.
TEST_F(TranslatorTest, BomAndCrLfReadTheSameAsPlain) {
    ASSERT_TRUE(LoadLanguageFile(File(kPlain)));
    std::vector<std::string> plain;
    for (int n = 100; n < 104; ++n) {
        plain.push_back(Text(n));
    }
    ClearLanguageTable();
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : kPlain) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    ASSERT_TRUE(LoadLanguageFile(File(crlf)));
    for (int n = 100; n < 104; ++n) {
        EXPECT_EQ(Text(n), plain[n - 100]);
    }
}

// The second file has two entries, so 100 and 101 take its texts while 102 keeps "Close". This
// only passes if the three ids used equal 100, 101 and 102.
TEST_F(TranslatorTest, SecondFileOverlaysAndShorterTailKeepsTheFirst) {
    ASSERT_TRUE(LoadLanguageFile(File("IDS_L \"English\"\nIDS_A \"Open\"\nIDS_B \"Close\"\n")));
    ASSERT_TRUE(
        LoadLanguageFile(File("IDS_L \"Deutsch\"\nIDS_A \"\xC3\x96"
                              "ffnen\"\n")));
    EXPECT_EQ(Text(IDS_LANGUAGE_NAME), "Deutsch");
    EXPECT_EQ(Text(IDS_ERR_COUNTRY_FILE),
              "\xC3\x96"
              "ffnen");
    EXPECT_EQ(Text(IDS_UNUSED_102), "Close");
}

// A missing file and a folder both return false, and the entry already loaded stays.
TEST_F(TranslatorTest, MissingFileOrFolderReturnsFalseAndLeavesTheTable) {
    ASSERT_TRUE(LoadLanguageFile(File("IDS_A \"kept\"\n")));
    EXPECT_FALSE(LoadLanguageFile(temp.Path("missing.rc")));
    EXPECT_FALSE(LoadLanguageFile(temp.Path()));
    EXPECT_EQ(Text(IDS_LANGUAGE_NAME), "kept");
}

// Nothing is loaded and -1 is never a valid number, so both give the error text.
TEST_F(TranslatorTest, UnknownNumberGivesTheErrorText) {
    EXPECT_EQ(Text(IDS_LANGUAGE_NAME), "<LANG_ERROR>");
    EXPECT_EQ(Text(-1), "<LANG_ERROR>");
}

TEST_F(TranslatorTest, ShippedEnglishFileLoads) {
    ASSERT_TRUE(LoadLanguageFile(std::string(RV_SOURCE_DIR) + "/data/Language/English.rc"));
    EXPECT_EQ(Text(IDS_LANGUAGE_NAME), "English");
}

struct ReplaceCase {
    const char* text;
    const char* token;
    const char* value;
    const char* expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" " << c.token;
}

class TextReplacingTest : public TranslatorTest,
                          public ::testing::WithParamInterface<ReplaceCase> {};

// Every occurrence is replaced left to right, and the text is not searched again where something
// was inserted. So "aaa" with "aa" → "b" gives "ba", and "x-x" with "x" → "xx" gives "xx-xx".
TEST_P(TextReplacingTest, ReplacesEveryOccurrenceLeftToRight) {
    ASSERT_TRUE(LoadLanguageFile(File(std::string("IDS_A \"") + GetParam().text + "\"\n")));
    EXPECT_EQ(TextReplacing(IDS_LANGUAGE_NAME, GetParam().token, GetParam().value),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReplacingTest,
    ::testing::Values(ReplaceCase{"About $(app)", "$(app)", "Reri Vistrel", "About Reri Vistrel"},
                      ReplaceCase{"$(app) $(year) $(app)", "$(app)", "X", "X $(year) X"},
                      ReplaceCase{"no token", "$(app)", "X", "no token"},
                      ReplaceCase{"abc", "", "X", "abc"},      // empty token changes nothing
                      ReplaceCase{"aaa", "aa", "b", "ba"},     // non-overlapping
                      ReplaceCase{"x-x", "x", "xx", "xx-xx"},  // value holding the token
                      ReplaceCase{"(c) $(year)", "$(year)", "", "(c) "}));

// The replacing also applies to the error text: "<LANG_ERROR>" with LANG → x gives "<x_ERROR>".
TEST_F(TranslatorTest, TextReplacingOfAnUnknownNumberKeepsTheErrorText) {
    EXPECT_EQ(TextReplacing(IDS_LANGUAGE_NAME, "LANG", "x"), "<x_ERROR>");
}

}  // namespace
