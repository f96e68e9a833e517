// A language file that does not hold the program's texts must count as missing: loaded
// anyway, it would put "<LANG_ERROR>" into every window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/Fifo.h"
#include "TempFolder.h"
#include "core/lang/Translator.h"

namespace {

// Reads the shipped file in binary so its bytes reach the cases unchanged. If the file cannot be
// opened the result is empty.
std::string English() {
    std::ifstream in(std::string(RV_SOURCE_DIR) + "/data/Language/English.rc", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of the first `entries` entries of the default file.
std::string EnglishCutAfter(int entries) {
    // Counts lines that begin with IDS_ and stops just past the newline of the entries-th one, so
    // the cut keeps that entry's line end. Callers ask for fewer entries than the file holds.
    const std::string all = English();
    size_t pos = 0;
    for (int seen = 0; seen < entries;) {
        const size_t nl = all.find('\n', pos);
        if (all.compare(pos, 4, "IDS_") == 0) {
            ++seen;
        }
        pos = nl + 1;
    }
    return all.substr(0, pos);
}

// The language table is shared state, so it is cleared both before and after each test so that no
// loaded text leaks into the next one.
class LanguageCompletenessTest : public ::testing::Test {
protected:
    LanguageCompletenessTest() { ClearLanguageTable(); }
    ~LanguageCompletenessTest() override { ClearLanguageTable(); }
    TempFolder temp;
};

// Passing kLastTextNumber requires the shipped file to reach the highest text the program needs.
TEST_F(LanguageCompletenessTest, ShippedDefaultFileHoldsEveryNeededText) {
    ASSERT_TRUE(LoadCompleteLanguageFile(std::string(RV_SOURCE_DIR) + "/data/Language/English.rc",
                                         kLastTextNumber));
    EXPECT_EQ(Text(kFirstTextNumber), "English");
    EXPECT_NE(Text(kLastTextNumber), "<LANG_ERROR>");
}

// The variable all is the number of needed texts. Cutting the default file after all / 2 or all -
// 1 entries leaves kLastTextNumber unreached, so the file must be refused. A short translation
// loads because its lastNeeded is only the first number.
TEST_F(LanguageCompletenessTest, FilesWithoutTheTextsCountAsMissing) {
    const int all = kLastTextNumber - kFirstTextNumber + 1;
    const char garbage[] =
        "\x7f"
        "ELF\x02\x01\x01\0\0\0IDS_\"x\"\x90\x90";
    struct Case {
        const char* what;
        std::string bytes;
        int lastNeeded;
        bool loads;
    };
    const Case cases[] = {
        {"empty", "", kLastTextNumber, false},
        {"garbage", std::string(garbage, sizeof garbage - 1), kFirstTextNumber, false},
        {"only comments", "// IDS_ nothing here\n\n", kFirstTextNumber, false},
        {"first entry is not the language name", "IDS_OTHER \"a\"\nIDS_LANGUAGE_NAME \"b\"\n",
         kFirstTextNumber, false},
        {"a longer key that starts like the name", "IDS_LANGUAGE_NAMES \"x\"\n", kFirstTextNumber,
         false},
        {"default file cut short", EnglishCutAfter(all / 2), kLastTextNumber, false},
        {"default file one short", EnglishCutAfter(all - 1), kLastTextNumber, false},
        {"complete default file", English(), kLastTextNumber, true},
        // A translation may end early: the default texts fill its tail.
        {"short translation", "IDS_LANGUAGE_NAME \"Deutsch\"\nIDS_X \"Fehler\"\n", kFirstTextNumber,
         true},
        {"UTF-8 mark and CR LF", "\xEF\xBB\xBFIDS_LANGUAGE_NAME \"N\"\r\n", kFirstTextNumber, true},
    };
    // Each case first loads a one-entry base file. A refused load must leave it unchanged, with
    // the first text still "Base" and the next still missing, and an accepted load must replace
    // that first text.
    for (const Case& c : cases) {
        ClearLanguageTable();
        ASSERT_TRUE(LoadLanguageFile(temp.Write("base.rc", "IDS_LANGUAGE_NAME \"Base\"\n")));
        const std::string path = temp.Write("lang.rc", c.bytes);
        EXPECT_EQ(LoadCompleteLanguageFile(path, c.lastNeeded), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(Text(kFirstTextNumber), "Base") << c.what << ": table changed";
            EXPECT_EQ(Text(kFirstTextNumber + 1), "<LANG_ERROR>") << c.what;
        } else {
            EXPECT_NE(Text(kFirstTextNumber), "Base") << c.what;
        }
    }
}

// The sparse file is resized to 64 << 20 bytes, that is 64 MiB. Together with /dev/zero and the
// folder itself, every path must be refused by both loaders, so the table is still empty at the
// end.
TEST_F(LanguageCompletenessTest, NothingButRegularFilesOfASaneSizeIsRead) {
    // A FIFO would block the start-up; a huge file would be read into memory whole.
    std::vector<std::string> paths;
    if (testing_support::kFileSystemHasFifos) {
        paths.push_back(temp.Path("fifo.rc"));
        ASSERT_TRUE(testing_support::MakeFifo(paths.back()));
    }
    const std::string huge = temp.Write("huge.rc", "IDS_LANGUAGE_NAME \"Huge\"\n");
    std::filesystem::resize_file(huge, std::uintmax_t{64} << 20);  // sparse, no disk used
    paths.insert(paths.end(), {huge, std::string("/dev/zero"), temp.Path()});
    for (const std::string& path : paths) {
        EXPECT_FALSE(LoadLanguageFile(path)) << path;
        EXPECT_FALSE(LoadCompleteLanguageFile(path, kFirstTextNumber)) << path;
    }
    EXPECT_EQ(Text(kFirstTextNumber), "<LANG_ERROR>");
}

}  // namespace
