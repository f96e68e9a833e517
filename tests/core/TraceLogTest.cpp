/*
 * Checks TraceLog. Start aims it at a file and empties it when the level is nonzero, and each
 * Write then adds one line: the location padded to 36 characters, a blank, the printf-style
 * message, and the platform's line end. Start with level 0 or an empty path turns writing off. A
 * path that cannot be opened leaves the log enabled but writes nothing and raises no error. Trace
 * writes through the program-wide Instance.
 */
#include "core/app/TraceLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "platform/FilePaths.h"

namespace {

// The location padded with blanks to 36 characters and one blank.
std::string Lead(const std::string& location) {
    // Locations of 36 or more characters are never cut, only followed by one blank. For example, a
    // 25-character location gets 11 blanks plus one.
    return location + std::string(location.size() < 36 ? 36 - location.size() : 0, ' ') + " ";
}

// The trace is a text file: each line ends as the system's text files end their lines.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += platform::TextLineEnd();
    }
    return text;
}

class TraceLogTest : public ::testing::Test {
protected:
    TempFolder temp;
    TraceLog log;
    std::string file = temp.Path("corvant.log");
};

// The 40-character location shows no padding, and the empty one becomes 36 blanks. "%5.1f" pads
// 12.2 to width 5, so a second blank appears before the number.
TEST_F(TraceLogTest, StartEmptiesTheFileAndLinesArePaddedTo36) {
    temp.Write("corvant.log", "old run\n");
    log.Start(file, 1);
    EXPECT_EQ(TempFolder::Read(file), "");

    const std::string exactly36(36, 'L');
    const std::string forty(40, 'M');
    log.Write("CCorvantApp::InitInstance", "Loading settings...");
    log.Write(exactly36.c_str(), "%d rows, %s", 3, "ok");
    log.Write(forty.c_str(), "%s", "");
    log.Write("", "%5.1f%%", 12.25);

    const std::string expected =
        Lines({Lead("CCorvantApp::InitInstance") + "Loading settings...", exactly36 + " 3 rows, ok",
               forty + " ", std::string(36, ' ') + "  12.2%"});
    EXPECT_EQ(TempFolder::Read(file), expected);
}

// 10000 characters must come through whole; "Loc" is 3 characters plus 33 blanks, giving 36.
TEST_F(TraceLogTest, LongMessagesAreWrittenWhole) {
    log.Start(file, 1);
    const std::string message(10000, 'x');
    log.Write("Loc", "%s", message.c_str());
    EXPECT_EQ(TempFolder::Read(file), Lines({"Loc" + std::string(33, ' ') + " " + message}));
}

TEST_F(TraceLogTest, SwitchedOffWritesNothing) {
    log.Start(file, 0);
    log.Write("Loc", "text");
    EXPECT_FALSE(std::filesystem::exists(temp.At("corvant.log")));
    EXPECT_FALSE(log.Enabled());
}

TEST_F(TraceLogTest, EmptyPathSwitchesTheTraceOff) {
    log.Start("", 1);
    EXPECT_FALSE(log.Enabled());
    log.Write("Loc", "text");
}

// Opening fails here, yet Enabled stays true. The folder standing at the file's path is left in
// place.
TEST_F(TraceLogTest, UnwritablePathFailsQuietly) {
    const std::string missing = temp.Path("no/such/folder/corvant.log");
    log.Start(missing, 1);
    EXPECT_TRUE(log.Enabled());
    log.Write("Loc", "text %d", 1);
    EXPECT_FALSE(std::filesystem::exists(temp.At("no/such/folder/corvant.log")));
    // A folder in place of the file.
    std::filesystem::create_directories(temp.At("dir.log"));
    log.Start(temp.Path("dir.log"), 1);
    log.Write("Loc", "text");
    EXPECT_TRUE(std::filesystem::is_directory(temp.At("dir.log")));
}

// The second Trace is dropped because Start("", 0) has switched the shared instance off.
TEST_F(TraceLogTest, ProgramWideTraceWritesThroughTrace) {
    TraceLog::Instance().Start(file, 1);
    Trace("CCorvantDlg::OnDestroy", "Aborting Resolver...");
    TraceLog::Instance().Start("", 0);
    Trace("CCorvantDlg::OnDestroy", "not written");
    EXPECT_EQ(TempFolder::Read(file),
              Lines({Lead("CCorvantDlg::OnDestroy") + "Aborting Resolver..."}));
}

}  // namespace
