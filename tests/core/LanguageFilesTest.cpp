/*
 * Checks how language files are read. ReadLanguageDisplayName takes the quoted text after
 * IDS_LANGUAGE_NAME from one file. ListLanguageFiles turns a folder's .rc files into entries whose
 * text joins the file stem and that name. A third test parses every shipped file and holds it
 * entry for entry against English.rc. The first two tests write their inputs into a TempFolder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "TempFolder.h"
#include "core/lang/LanguageFiles.h"
#include "core/lang/Translator.h"

namespace {

void Write(const std::string& path, const std::string& content) {
    // Binary mode keeps the bytes exactly as given, so the CR LF and UTF-16 cases reach the reader
    // unchanged. The temporary stream closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(path, std::ios::binary) << content;
}

// ASCII text as UTF-16LE with its byte-order mark.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    // Each ASCII character becomes its byte followed by a zero byte, which is one little-endian
    // UTF-16 unit.
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(LanguageFilesTest, DisplayName) {
    TempFolder folder;
    std::string line100(99, '\n');
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> display;
    };
    // The first line holding the key decides, even when it has no quoted text. An unclosed quote
    // gives no name, while an empty quoted text is a name. A UTF-8 byte-order mark, CR LF endings
    // and UTF-16 with its mark are all read.
    const Case cases[] = {
        {"first entry", "IDS_LANGUAGE_NAME \"Deutsch\"\nIDS_X \"a\"\n", "Deutsch"},
        {"after a header",
         "// c\n\nIDS_LANGUAGE_NAME   \"Fran\xC3\xA7"
         "ais\" // 100\n",
         "Fran\xC3\xA7"
         "ais"},
        {"empty", "IDS_LANGUAGE_NAME \"\"\n", ""},
        {"no key", "IDS_OTHER \"x\"\n", std::nullopt},
        {"one quote", "IDS_LANGUAGE_NAME \"open\n", std::nullopt},
        {"first matching line decides", "IDS_LANGUAGE_NAME\nIDS_LANGUAGE_NAME \"late\"\n",
         std::nullopt},
        {"line 100", line100 + "IDS_LANGUAGE_NAME \"hundred\"\n", "hundred"},
        {"line 101", line100 + "\nIDS_LANGUAGE_NAME \"late\"\n", std::nullopt},
        {"byte-order mark and CR LF", "\xEF\xBB\xBFIDS_LANGUAGE_NAME \"Bom\"\r\n", "Bom"},
        {"UTF-16", Utf16Le("IDS_LANGUAGE_NAME \"W\"\n"), "W"},
    };
    // Every case reuses f.rc, and Write replaces its whole content each time.
    for (const Case& c : cases) {
        const std::string path = folder.Path("f.rc");
        Write(path, c.content);
        EXPECT_EQ(ReadLanguageDisplayName(path), c.display) << c.name;
    }
    // A file that cannot be opened gives no value, the same as a file without the key.
    EXPECT_FALSE(ReadLanguageDisplayName(folder.Path("missing.rc")));
}

TEST(LanguageFilesTest, ListsRcFilesOnly) {
    TempFolder folder;
    Write(folder.Path("Zulu.rc"), "IDS_LANGUAGE_NAME \"isiZulu\"\n");
    Write(folder.Path("plain.rc"), "no name here\n");
    Write(folder.Path("notes.txt"), "IDS_LANGUAGE_NAME \"x\"\n");
    std::filesystem::create_directories(folder.Path("dir.rc"));
    // dir.rc is skipped although its name ends in .rc, and notes.txt is skipped although it holds
    // the key, so only regular .rc files are listed.
    std::vector<LanguageFileEntry> entries = ListLanguageFiles(folder.Path());
    // Sorted so the checks do not depend on listing order. Byte order puts "Zulu.rc" before
    // "plain.rc" because upper-case letters come first.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fileName, "Zulu.rc");
    EXPECT_EQ(entries[0].text, "Zulu - isiZulu");
    EXPECT_EQ(entries[1].fileName, "plain.rc");
    // A file without the name is listed with its stem alone.
    EXPECT_EQ(entries[1].text, "plain");
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(ListLanguageFiles(folder.Path("missing")).empty());
}

// Texts are found by position: every shipped language file must hold the same keys in the
// same order as the default file, and keep its placeholders.
TEST(LanguageFilesTest, ShippedFilesMatchTheDefaultEntryForEntry) {
    const std::string folder = RV_SOURCE_DIR "/data/Language/";
    auto keysAndTexts = [](const std::string& path) {
        std::vector<std::pair<std::string, std::string>> entries;
        std::ifstream in(path);
        std::string line;
        // Group 1 is the key and group 2 the text up to the next quote, so a text cannot hold a
        // quote character.
        const std::regex entry(R"re(^\s*(IDS_\w+)\s+"([^"]*)")re");
        while (std::getline(in, line)) {
            std::smatch m;
            // Only lines mentioning IDS_ count as entries, and any such line the pattern does not
            // match fails the test.
            if (line.find("IDS_") == std::string::npos) {
                continue;
            }
            EXPECT_TRUE(std::regex_search(line, m, entry)) << path << ": " << line;
            entries.emplace_back(m[1], m[2]);
        }
        return entries;
    };
    const auto english = keysAndTexts(folder + "English.rc");
    // Guards against a parse that finds nothing, which would let every comparison below pass with
    // no entries.
    ASSERT_GT(english.size(), 600u);
    size_t others = 0;
    for (const LanguageFileEntry& file : ListLanguageFiles(folder)) {
        if (file.fileName == "English.rc") {
            continue;
        }
        ++others;
        const auto entries = keysAndTexts(folder + file.fileName);
        // A count mismatch ends the test here, before the index loop could read past the shorter
        // list.
        ASSERT_EQ(entries.size(), english.size()) << file.fileName;
        for (size_t i = 0; i < english.size(); ++i) {
            // The entry's position plus 100, so the first entry reads as 100 in failure messages.
            const int number = static_cast<int>(100 + i);
            EXPECT_EQ(entries[i].first, english[i].first) << file.fileName << " " << number;
            // Only presence is compared. A translation may move a placeholder or repeat it, but
            // may not drop one or add one.
            for (const char* token : {"$(app)", "$(year)", "$(version)", "%s"}) {
                EXPECT_EQ(entries[i].second.find(token) != std::string::npos,
                          english[i].second.find(token) != std::string::npos)
                    << file.fileName << " " << number << " " << token;
            }
        }
    }
    // Makes sure the loop checked at least one file besides English.rc.
    EXPECT_GE(others, 1u) << "a second language is shipped";
}

}  // namespace
