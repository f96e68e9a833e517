/*
 * Tests how AppPaths chooses the program folder, data folder and log folder from an Environment
 * inside a temporary folder. Cases cover folder layouts, folders that cannot be created and their
 * fallbacks, and values that are computed once. Other cases cover folders that a service manager
 * gives.
 */
#include "core/app/AppPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/PathText.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

class AppPathsTest : public ::testing::Test {
protected:
    // The third field is the installed fallback folder, given with a trailing slash.
    AppPaths::Environment Env(const std::string& exe, const std::string& dataHome) {
        return {exe, dataHome, temp.Path("installed") + "/"};
    }
    TempFolder temp;
};

struct ProgramFolderCase {
    const char* name;
    // Paths are relative to the temporary folder.
    std::vector<std::string> folders;  // made before the paths are asked for
    const char* executable;            // "" for an unknown executable
    const char* expected;
};

void PrintTo(const ProgramFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFolderTest : public AppPathsTest,
                          public ::testing::WithParamInterface<ProgramFolderCase> {};

TEST_P(ProgramFolderTest, FindsTheFolderWithTheDataFiles) {
    for (const auto& folder : GetParam().folders) {
        fs::create_directories(temp.At(folder));
    }
    // An empty `executable` yields an empty path, standing for an executable that is not known.
    const std::string exe = *GetParam().executable ? temp.Path(GetParam().executable) : "";
    AppPaths paths(Env(exe, temp.Path("data")));
    EXPECT_TRUE(SameFolder(paths.ProgramFolder(), temp.Path(GetParam().expected)));
    // Language is expected directly below whichever program folder was chosen.
    EXPECT_TRUE(SameFolder(paths.LanguageFolder(), temp.Path(GetParam().expected) + "/Language"));
}

// A Language folder beside the executable wins even when a share folder also exists. Without it,
// ../share/<name> is used. Otherwise the installed folder is used.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramFolderTest,
    ::testing::Values(ProgramFolderCase{"BesideTheExecutable",
                                        {"build/bin/Language", "build/share/reri-vistrel"},
                                        "build/bin/reri-vistrel",
                                        "build/bin"},
                      ProgramFolderCase{"InstalledShareFolder",
                                        {"prefix/bin", "prefix/share/reri-vistrel"},
                                        "prefix/bin/reri-vistrel",
                                        "prefix/share/reri-vistrel"},
                      ProgramFolderCase{
                          "NeitherFallsBack", {"elsewhere"}, "elsewhere/reri-vistrel", "installed"},
                      ProgramFolderCase{"UnknownExecutable", {}, "", "installed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(AppPathsTest, DataAndLogFoldersAreCreatedBelowTheUserDataHome) {
    // The data home is a relative path below the temporary folder; the data folder is created
    // inside it.
    AppPaths paths(Env(temp.Path("bin/reri-vistrel"), temp.Path("home/.local/share")));
    const std::string data = temp.Path("home/.local/share/Reri Vistrel");
    EXPECT_TRUE(SameFolder(paths.DataFolder(), data));
    EXPECT_EQ(paths.UserDataFolder(), paths.DataFolder());
    EXPECT_TRUE(fs::is_directory(platform::PathFromUtf8(data)));
    // Logs go into a subfolder of the data folder, and that subfolder is created too.
    EXPECT_TRUE(SameFolder(paths.LogFolder(), data + "/logs-vistrel"));
    EXPECT_TRUE(fs::is_directory(platform::PathFromUtf8(data + "/logs-vistrel")));
    // The folder texts are ready for a file name: the name appended is the file.
    EXPECT_EQ(paths.RuleFilePath(), paths.DataFolder() + "Monitor.xml");
    EXPECT_TRUE(SameFile(paths.RuleFilePath(), data + "/Monitor.xml"));
}

TEST_F(AppPathsTest, DataFolderThatCannotBeMadeFallsBackToTheProgramFolder) {
    fs::create_directories(temp.At("app/Language"));
    const std::string blocker = temp.Write("blocker", "a file, not a folder");
    // A data home below a regular file cannot be created, and an empty one gives no home. In both
    // cases UserDataFolder is empty and data moves to the program folder.
    for (const std::string& dataHome : {blocker + "/share", std::string()}) {
        AppPaths paths(Env(temp.Path("app/reri-vistrel"), dataHome));
        const std::string program = temp.Path("app");
        EXPECT_EQ(paths.UserDataFolder(), "");
        EXPECT_TRUE(SameFolder(paths.DataFolder(), program));
        EXPECT_TRUE(SameFile(paths.RuleFilePath(), program + "/Monitor.xml"));
        EXPECT_TRUE(SameFolder(paths.LogFolder(), program + "/logs-vistrel"));
    }
}

TEST_F(AppPathsTest, LogFolderThatCannotBeMadeFallsBackToTheDataFolder) {
    // A regular file stands where the log folder should be, so it cannot be created.
    temp.Write("data/Reri Vistrel/logs-vistrel", "a file in the way");
    AppPaths paths(Env(temp.Path("bin/reri-vistrel"), temp.Path("data")));
    EXPECT_TRUE(SameFolder(paths.LogFolder(), temp.Path("data/Reri Vistrel")));
}

// After the data folder is removed and a Language folder appears, the earlier answers still hold
// and the data folder is not created again.
TEST_F(AppPathsTest, FoldersAreComputedOnce) {
    AppPaths paths(Env(temp.Path("bin/reri-vistrel"), temp.Path("data")));
    const std::string first = paths.DataFolder();
    // "installed" is expected at first because bin/Language does not exist yet.
    EXPECT_TRUE(SameFolder(paths.ProgramFolder(), temp.Path("installed")));
    fs::remove_all(temp.At("data"));
    fs::create_directories(temp.At("bin/Language"));
    EXPECT_EQ(paths.DataFolder(), first);
    EXPECT_TRUE(SameFolder(paths.ProgramFolder(), temp.Path("installed")));
    EXPECT_FALSE(fs::exists(temp.At("data")));
}

}  // namespace

// Folders a service manager gives are used as they are, made where missing, whatever the
// user's data home says; a given folder that cannot be made falls back to the user's.
TEST(AppPathsGivenTest, GivenFoldersWin) {
    // No executable is set: only the data home and the two given folders are filled in.
    TempFolder temp;
    AppPaths::Environment env;
    env.userDataHome = temp.Path("home");
    env.dataFolder = temp.Path("state/rv");
    env.logFolder = temp.Path("logs/rv");
    AppPaths given(env);
    EXPECT_TRUE(SameFolder(given.DataFolder(), temp.Path("state/rv")));
    EXPECT_TRUE(SameFolder(given.LogFolder(), temp.Path("logs/rv")));
    EXPECT_TRUE(std::filesystem::is_directory(temp.At("logs/rv")));
    EXPECT_TRUE(SameFile(given.RuleFilePath(), temp.Path("state/rv/Monitor.xml")));

    // A data folder below a file cannot be created, so data falls back to the data home. With
    // logFolder cleared, logs use the default subfolder of that data folder.
    temp.Write("file", "x");
    env.dataFolder = temp.Path("file/below");
    env.logFolder.clear();
    AppPaths blocked(env);
    EXPECT_TRUE(SameFolder(blocked.DataFolder(), temp.Path("home/Reri Vistrel")));
    EXPECT_TRUE(SameFolder(blocked.LogFolder(), temp.Path("home/Reri Vistrel/logs-vistrel")));
}
