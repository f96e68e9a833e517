// File names outside ASCII reach the file system as the names they are. The program's
// path texts are UTF-8; on Windows a narrow path would be read in the ANSI code page and
// name another file, or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/PathText.h"
#include "TempFolder.h"
#include "core/app/AppPaths.h"
#include "core/app/TraceLog.h"
#include "core/lang/LanguageFiles.h"
#include "core/logging/LogFileReader.h"
#include "core/rules/CXmlDatabase.h"
#include "platform/FilePaths.h"

namespace {

namespace fs = std::filesystem;

// "Grüße-日本" in UTF-8: letters that no single ANSI code page holds together.
const std::string kName =
    "Gr\xC3\xBC\xC3\x9F"
    "e-\xE6\x97\xA5\xE6\x9C\xAC";

// The same name made by the standard library's own UTF-8 conversion, not by ours.
fs::path StandardName(const char8_t* suffix = u8"") {
    // Built by std::filesystem's own char8_t constructor rather than platform::PathFromUtf8, so
    // the expected on-disk name does not depend on the conversion under test; the suffix is
    // appended as UTF-8 as well.
    return fs::path(std::u8string(u8"Gr\u00FC\u00DFe-\u65E5\u672C") + suffix);
}

// Binary mode keeps the bytes as written; a file that cannot be opened yields an empty string, so
// a wrong name shows up as a plain mismatch.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Utf8PathsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every case gets its own TempFolder.
    TempFolder temp;
};

TEST_F(Utf8PathsTest, NameGoesToTheFileSystemAndComesBackUnchanged) {
    const std::string file = temp.Path(kName + ".log");
    // Written through PathFromUtf8 and read back below through StandardName: both conversions must
    // name the same file.
    std::ofstream(platform::PathFromUtf8(file), std::ios::binary) << "written";

    // On disk under the name the standard gives it, readable by that name.
    EXPECT_EQ(ReadAll(temp.At() / StandardName(u8".log")), "written");
    // The folder holds only this file, so the listing must have exactly one name, converted back
    // with Utf8FromPath.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.At())) {
        names.push_back(platform::Utf8FromPath(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{kName + ".log"});
    EXPECT_EQ(platform::Utf8FromPath(platform::PathFromUtf8(file)), file);
}

TEST_F(Utf8PathsTest, OpenFileWritesAndReadsTheNamedFile) {
    const std::string file = temp.Path(kName + ".txt");
    std::FILE* out = platform::OpenFile(file, "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("bytes", out);
    std::fclose(out);
    EXPECT_EQ(ReadAll(temp.At() / StandardName(u8".txt")), "bytes");

    std::FILE* in = platform::OpenFile(file, "rb");
    ASSERT_NE(in, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 5u);
    std::fclose(in);
    EXPECT_STREQ(buffer, "bytes");
    // A name that does not exist gives nullptr for "rb", not an open handle to some other file.
    EXPECT_EQ(platform::OpenFile(temp.Path(kName + "-missing"), "rb"), nullptr);
}

TEST_F(Utf8PathsTest, TraceFileInAFolderOfThatName) {
    fs::create_directories(temp.At() / StandardName());
    TraceLog trace;
    // The "/" separator inside the UTF-8 text must reach the folder created above through the
    // standard name.
    trace.Start(temp.Path(kName + "/" + kName + ".log"), 1);
    trace.Write("Loc", "%s", kName.c_str());
    // "Loc" plus 33 spaces fills the 36-column location field, then one space and the message,
    // then the platform's line end.
    EXPECT_EQ(ReadAll(temp.At() / StandardName() / StandardName(u8".log")),
              "Loc" + std::string(33, ' ') + " " + kName + std::string(platform::TextLineEnd()));
}

TEST_F(Utf8PathsTest, FoldersBelowAUserDataHomeOfThatName) {
    AppPaths::Environment env;
    env.userDataHome = temp.Path(kName);
    AppPaths paths(env);
    EXPECT_TRUE(SameFolder(paths.DataFolder(), temp.Path(kName + "/Reri Vistrel")));
    EXPECT_TRUE(SameFolder(paths.LogFolder(), temp.Path(kName + "/Reri Vistrel/logs-vistrel")));
    // The log folder exists on disk after the AppPaths constructor, under the standard form of the
    // name.
    EXPECT_TRUE(fs::is_directory(temp.At() / StandardName() / "Reri Vistrel" / "logs-vistrel"));
}

TEST_F(Utf8PathsTest, LogFileOfThatNameIsRead) {
    // One "\r\n" and one bare "\n" line end: both must split rows.
    std::ofstream(temp.At() / StandardName(u8".csv"), std::ios::binary) << "a;b\r\nc;d\n";
    LogFileReader reader;
    ASSERT_TRUE(reader.Open(temp.Path(kName + ".csv")));
    std::vector<LogRow> rows;
    // The batch size of 10 exceeds the row count, so the loop ends once ReadBatch returns false.
    while (reader.ReadBatch(10, rows)) {
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Cell(1), "d");
}

TEST_F(Utf8PathsTest, RuleFileOfThatNameIsReadAndSaved) {
    const fs::path standard = temp.At() / StandardName(u8".xml");
    std::ofstream(standard, std::ios::binary)
        << "<VistrelAgent Version=\"3.1.0\"><Vistrel /></VistrelAgent>";
    CXmlDatabase rules;
    rules.Open(temp.Path(kName + ".xml"));
    EXPECT_FALSE(rules.Damaged()) << rules.Error();
    // The document is left unclosed, so the next Open sees a damaged file.
    std::ofstream(standard, std::ios::binary) << "<VistrelAgent>";  // damaged from outside
    rules.Open(temp.Path(kName + ".xml"));
    EXPECT_TRUE(rules.Damaged());
    // The damaged content is copied aside under ".xml.damaged", next to the UTF-8 name.
    EXPECT_EQ(ReadAll(temp.At() / StandardName(u8".xml.damaged")), "<VistrelAgent>");
    rules.ConfirmOverwrite();
    // Save only proceeds after ConfirmOverwrite; it writes a fresh document and keeps the damaged
    // bytes as ".xml.bak".
    ASSERT_TRUE(rules.Save()) << rules.Error();
    EXPECT_NE(ReadAll(standard).find("<Vistrel />"), std::string::npos) << ReadAll(standard);
    EXPECT_EQ(ReadAll(temp.At() / StandardName(u8".xml.bak")), "<VistrelAgent>");
}

TEST_F(Utf8PathsTest, LanguageFileOfThatNameIsListed) {
    std::ofstream(temp.At() / StandardName(u8".rc"), std::ios::binary)
        << "IDS_LANGUAGE_NAME \"" << kName << "\"\n";
    const std::vector<LanguageFileEntry> entries = ListLanguageFiles(temp.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fileName, kName + ".rc");
    // The IDS_LANGUAGE_NAME value and the file's stem are both kName, hence kName twice, joined by
    // " - ".
    EXPECT_EQ(entries[0].text, kName + " - " + kName);
}

}  // namespace
