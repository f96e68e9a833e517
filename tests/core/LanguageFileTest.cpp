// Checks the shipped default language file against the loader and against the code that
// asks it for texts: a slipped line shifts every later number, so the file is held to a
// stricter form than the loader needs.

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kLangError = "<LANG_ERROR>";
const std::string kUnused = "(unused)";
constexpr int kFirstNumber = 100;

std::string EnglishPath() {
    return std::string(RV_SOURCE_DIR) + "/data/Language/English.rc";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) {
            end = content.size();
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t more = 0;
        if (c < 0x80) {
            more = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        if (i + more >= s.size()) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// One entry line as this file writes it: key, quoted text, and its number repeated in a
// trailing comment.
struct FileEntry {
    size_t lineNumber;  // 1-based line in the file
    std::string key;
    std::string text;
    int commentNumber;  // -1 when the trailing comment is missing or malformed
};

const std::regex kEntryLine(R"re(^(IDS_[A-Z0-9_]+)[ ]+"([^"]*)"[ ]+// ([0-9]+)$)re");

struct ParsedFile {
    std::vector<FileEntry> entries;
    std::vector<std::string> problems;  // lines that are neither blank, comment nor entry
};

ParsedFile ParseEnglishFile() {
    ParsedFile parsed;
    const auto lines = SplitLines(ReadAll(EnglishPath()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "line " + std::to_string(i + 1) + ": " + line;
        if (line.empty()) {
            continue;
        }
        if (line.rfind("//", 0) == 0) {
            // A comment with the key marker would be read as an entry.
            if (line.find("IDS_") != std::string::npos) {
                parsed.problems.push_back("comment holds IDS_, " + where);
            }
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, kEntryLine)) {
            parsed.problems.push_back("not a well-formed entry, " + where);
            continue;
        }
        parsed.entries.push_back({i + 1, m[1].str(), m[2].str(), std::stoi(m[3].str())});
    }
    return parsed;
}

class EnglishLanguageFile : public ::testing::Test {
protected:
    void SetUp() override {
        ClearLanguageTable();
        ASSERT_TRUE(LoadLanguageFile(EnglishPath())) << EnglishPath();
    }
    void TearDown() override { ClearLanguageTable(); }

    static bool Usable(int n) {
        const std::string t = Text(n);
        return t != kLangError && t != kUnused;
    }
};

TEST_F(EnglishLanguageFile, IsUtf8WithoutByteOrderMarkAndWithLfLineEnds) {
    const std::string raw = ReadAll(EnglishPath());
    ASSERT_FALSE(raw.empty());
    EXPECT_NE(raw.compare(0, 3, "\xEF\xBB\xBF"), 0) << "UTF-8 byte-order mark";
    EXPECT_NE(raw.compare(0, 2, "\xFF\xFE"), 0) << "UTF-16 byte-order mark";
    EXPECT_EQ(raw.find('\r'), std::string::npos) << "CR in the file";
    EXPECT_EQ(raw.back(), '\n') << "last line without line end";
    EXPECT_TRUE(IsValidUtf8(raw));
}

TEST_F(EnglishLanguageFile, LanguageNameIsEntry100AndIsFoundByKeyInTheFirst100Lines) {
    EXPECT_EQ(Text(IDS_LANGUAGE_NAME), "English");

    // The language page reads the display name by key, looking at no more than 100 lines.
    const auto lines = SplitLines(ReadAll(EnglishPath()));
    std::string name;
    bool found = false;
    for (size_t i = 0; i < lines.size() && i < 100 && !found; ++i) {
        const size_t key = lines[i].find("IDS_LANGUAGE_NAME");
        if (key == std::string::npos) {
            continue;
        }
        found = true;
        const size_t open = lines[i].find('"', key);
        const size_t close = open == std::string::npos ? open : lines[i].find('"', open + 1);
        ASSERT_NE(close, std::string::npos) << lines[i];
        name = lines[i].substr(open + 1, close - open - 1);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(name, "English");
}

TEST_F(EnglishLanguageFile, EveryLineIsBlankCommentOrWellFormedEntry) {
    const ParsedFile parsed = ParseEnglishFile();
    for (const auto& p : parsed.problems) {
        ADD_FAILURE() << p;
    }
    // Any line the loader takes as an entry must be one of the parsed entries too.
    const auto lines = SplitLines(ReadAll(EnglishPath()));
    const auto keyLines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("IDS_") != std::string::npos;
    });
    EXPECT_EQ(static_cast<size_t>(keyLines), parsed.entries.size());
}

TEST_F(EnglishLanguageFile, NumberingIsContiguousAndAgreesWithTheLoader) {
    const ParsedFile parsed = ParseEnglishFile();
    ASSERT_FALSE(parsed.entries.empty());
    std::set<std::string> keys;
    for (size_t i = 0; i < parsed.entries.size(); ++i) {
        const FileEntry& e = parsed.entries[i];
        const int number = kFirstNumber + static_cast<int>(i);
        SCOPED_TRACE("line " + std::to_string(e.lineNumber) + " " + e.key);
        EXPECT_EQ(e.commentNumber, number) << "entry out of place: a line was added or lost";
        EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key";
        EXPECT_EQ(Text(number), e.text);
    }
    const int past = kFirstNumber + static_cast<int>(parsed.entries.size());
    EXPECT_EQ(Text(past), kLangError);
}

// Literal text numbers in the sources: Text(n), TextReplacing(n, ...), SetTextOf(w, n) and
// SetTextOfAppending(w, n, ...).
std::map<int, std::string> TextNumbersUsedInSources() {
    static const std::regex patterns[] = {
        std::regex(R"(\bText\(\s*([0-9]+)\s*\))"),
        std::regex(R"(\bTextReplacing\(\s*([0-9]+)\s*,)"),
        std::regex(
            R"(\bSetTextOf(?:Appending)?\([^,;()]*(?:\([^()]*\)[^,;()]*)*,\s*([0-9]+)\s*[,)])"),
    };
    std::map<int, std::string> used;  // number -> first file that asks for it
    const fs::path root = fs::path(RV_SOURCE_DIR) / "src";
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto ext = item.path().extension().string();
        if (!item.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        const std::string code = ReadAll(item.path().string());
        for (const auto& re : patterns) {
            for (auto it = std::sregex_iterator(code.begin(), code.end(), re);
                 it != std::sregex_iterator(); ++it) {
                used.emplace(std::stoi((*it)[1].str()),
                             fs::relative(item.path(), RV_SOURCE_DIR).string());
            }
        }
    }
    return used;
}

TEST_F(EnglishLanguageFile, EveryTextNumberTheCodeAsksForHasAText) {
    for (const auto& [number, file] : TextNumbersUsedInSources()) {
        EXPECT_TRUE(Usable(number))
            << file << " asks for text " << number << ", which is " << Text(number);
    }
    // The menu bar takes its titles by position: 649 + position for File, Tools, View, Help.
    const int menuBarItems = 4;
    for (int p = 0; p < menuBarItems; ++p) {
        EXPECT_TRUE(Usable(649 + p)) << "menu bar title " << p;
        EXPECT_EQ(Text(IDS_MENU_FILE + p).front(), '&')
            << "menu bar title " << p << " without mnemonic";
    }
    // The highest number any window asks for: the last ICMPv6 counter name.
    EXPECT_TRUE(Usable(774));
}

TEST_F(EnglishLanguageFile, HoldsTheCaptionsAndMessagesTheProgramQuotes) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {100, "English"},
        {103, "Windows sockets initialization failed."},
        {118, "OK"},
        {119, "Cancel"},
        {120, "Help"},
        {123, "&Add"},
        {125, "&Delete"},
        {127, "&Set"},
        {128, "Ad&vanced..."},
        {129, "&Enable"},
        {130, "&Hide"},
        {131, "Selec&t"},
        {134, "&Play sound alert"},
        {135, "R&un the program"},
        {136, "&Show notify message"},
        {137, "Cl&ose the connection"},
        {138, "&Terminate the process"},
        {198, "N/A"},
        {267, "General"},
        {271, "&Enable auto refresh"},
        {272, "&Enable logging"},
        {273, "&Refresh, sec.:"},
        {274, "&Highlight, sec.:"},
        {300, "&Convert port to service name"},
        {301, "&Resolve hostname"},
        {302, "&Write hostname when logging"},
        {303, "&Show UDP connections"},
        {329, "Connections"},
        {649, "&File"},
        {650, "&Tools"},
        {651, "&View"},
        {652, "&Help"},
        {654, "E&xit"},
        {669, "&Refresh"},
        {670, "&Topmost Window"},
        {671, "&Language..."},
        {672, "&Options..."},
        {674, "&Support"},
        {675, "C&heck Updates Now"},
        {678, "&About..."},
        {679, "&Restore"},
        {680, "&Help"},
        {692, "C&opy"},
        {739, "Show &Navigation"},
        {740, "&Open"},
        {742, "&Delete"},
        {743, "&Clear Screen"},
        {688, "&Enable Logging"},
        {747, "&TCP"},
        {748, "&UDP"},
        {749, "&IP"},
        {750, "I&CMP"},
        {759, "Attention"},
        {760, "The program needs administrator rights for this operation."},
        {764, "Minimi&ze to tray instead of close"},
        {765, "Statistics"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.number), c.text) << "text " << c.number;
    }
}

TEST_F(EnglishLanguageFile, PlaceholdersAndFormatsSitWhereTheCallersExpectThem) {
    const ParsedFile parsed = ParseEnglishFile();
    std::set<int> withApp, withYear, withPercent;
    for (size_t i = 0; i < parsed.entries.size(); ++i) {
        const int number = kFirstNumber + static_cast<int>(i);
        const std::string& t = parsed.entries[i].text;
        if (t.find("$(app)") != std::string::npos) {
            withApp.insert(number);
        }
        if (t.find("$(year)") != std::string::npos) {
            withYear.insert(number);
        }
        if (t.find('%') != std::string::npos) {
            withPercent.insert(number);
        }
    }
    // Only these callers replace "$(app)" (about caption and web link, update message,
    // administrator question, the "newest version" note) and "$(year)" (about notice);
    // elsewhere it would show raw.
    EXPECT_EQ(withApp, (std::set<int>{218, 227, 261, 676, 761}));
    EXPECT_EQ(withYear, (std::set<int>{222}));

    // 261 and 262 together become a format whose single argument is the offered version;
    // 845 takes the rule file's path and the error as %1 and %2 in one pass; 846 (the
    // reason log lines are lost), 847 (how many were lost) and 848 (rows shown, rows in all)
    // take theirs the same way; 856 and 857 take the log file's or folder's name as %1;
    // every other text is either shown as is or put in front of a format of the caller's.
    EXPECT_EQ(withPercent, (std::set<int>{262, 845, 846, 847, 848, 856, 857}));
    for (int n : {856, 857}) {
        EXPECT_NE(Text(n).find("%1"), std::string::npos) << n;
        EXPECT_EQ(Text(n).find("%2"), std::string::npos) << n;
    }
    const std::string versionLine = Text(IDS_UPDATE_VERSION);
    EXPECT_EQ(versionLine.find("%s"), versionLine.find('%'));
    const std::string rulesNotSaved = Text(IDS_ERR_RULES_NOT_SAVED);
    EXPECT_NE(rulesNotSaved.find("%1"), std::string::npos);
    EXPECT_NE(rulesNotSaved.find("%2"), std::string::npos);
    EXPECT_NE(versionLine.find("%s"), std::string::npos);

    // Log event words are ';'-separated CSV fields, read back with empty fields skipped.
    for (int n : {198, 205, 206, 207}) {
        EXPECT_FALSE(Text(n).empty()) << n;
        EXPECT_EQ(Text(n).find(';'), std::string::npos) << n;
    }

    // The log-thread message is Text(IDS_ERR_LOG_THREAD) directly followed by
    // Text(IDS_ERR_LOG_THREAD_DETAIL).
    EXPECT_EQ(Text(IDS_ERR_LOG_THREAD_DETAIL).front(), ' ');
    EXPECT_NE(Text(IDS_ERR_LOG_THREAD).back(), ' ');
}

}  // namespace
