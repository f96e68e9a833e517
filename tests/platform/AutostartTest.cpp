/*
 * Tests the desktop autostart registration against a temporary folder, and the path helpers it
 * relies on. An environment guard points XDG_CONFIG_HOME (or HOME) at the temporary folder for one
 * test and puts the old value back afterwards. The fixture holds the path where the desktop entry
 * must appear. Two helpers read the entry back: one finds a key's value, and one decodes the Exec
 * argument the way a desktop environment would, so any program path can be checked to survive the
 * round trip. The ProcessPaths tests check the executable path, and the XDG folders with their
 * fallbacks below HOME.
 */
#include "platform/Autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "../core/TempFolder.h"
#include "platform/ProcessPaths.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or removes it) for one test and restores it afterwards.
class EnvironmentValue {
public:
    // The old value is saved before the new one is applied. If the variable was unset, previous
    // stays nullopt, and the destructor unsets it again instead of setting it to an empty string.
    EnvironmentValue(const char* name_, const std::optional<std::string>& value) : name(name_) {
        if (const char* old = getenv(name)) {
            previous = old;
        }
        Apply(value);
    }
    ~EnvironmentValue() { Apply(previous); }
    // Copies are refused so that each saved value is restored exactly once.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // This pointer is kept, not the text it points to; every caller passes a string literal.
    const char* name;
    std::optional<std::string> previous;
};

// The value of key in a desktop entry, or nothing.
std::optional<std::string> EntryValue(const std::string& file, const std::string& key) {
    // The whole file is read again on each call; the first line that starts with "key=" wins.
    std::istringstream in(TempFolder::Read(file));
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test. The '=' is part of the prefix, so "Exec" matches
        // "Exec=\"/opt/other\"" and yields "\"/opt/other\"", but it never matches a longer key
        // such as "ExecX=".
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// Reads the single quoted argument of an Exec value the way a desktop environment does:
// string escapes first, then the quoting rules, then the %% field code.
std::optional<std::string> ExecArgument(const std::string& value) {
    std::string unescaped;
    // First pass: the string escapes \s, \n, \t and \r become a blank, a newline, a tab and a
    // carriage return. Any other escaped character stands for itself, so a doubled backslash
    // becomes one. A lone trailing backslash is kept as it is.
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            unescaped += value[i];
        }
    }
    // The whole value must be a single double-quoted argument; anything else, including an empty
    // value, fails.
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') {
        return std::nullopt;
    }
    std::string argument;
    for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
        char c = unescaped[i];
        // Inside the quotes these three characters are only allowed after a backslash.
        if (c == '"' || c == '`' || c == '$') {
            return std::nullopt;  // must have been escaped
        }
        if (c == '\\') {
            c = unescaped[++i];
            // A backslash may escape only a quote, a backtick, a dollar sign or another backslash.
            if (c != '"' && c != '`' && c != '$' && c != '\\') {
                return std::nullopt;
            }
        } else if (c == '%') {
            if (unescaped[++i] != '%') {
                return std::nullopt;
            }
        }
        argument += c;
    }
    return argument;
}

// Members are built in declaration order, so temp exists before config and entry use its path.
// They are destroyed in reverse order, so the variable is restored before the folder goes away.
class AutostartTest : public ::testing::Test {
protected:
    TempFolder temp;
    EnvironmentValue config{"XDG_CONFIG_HOME", temp.Path("config")};
    std::string entry = temp.Path("config/autostart/reri-vistrel.desktop");
    platform::IAutostart& autostart = platform::SystemAutostart();
};

// Remove with nothing registered must do no harm, and a second Add replaces the entry.
TEST_F(AutostartTest, AddWritesAnEntryAndRemoveDeletesIt) {
    EXPECT_FALSE(autostart.IsRegistered());
    autostart.Remove();  // nothing there: fine

    ASSERT_TRUE(autostart.Add("Reri Vistrel", "/usr/bin/reri-vistrel"));
    EXPECT_TRUE(autostart.IsRegistered());
    EXPECT_EQ(EntryValue(entry, "Type"), "Application");
    EXPECT_EQ(EntryValue(entry, "Name"), "Reri Vistrel");
    EXPECT_EQ(EntryValue(entry, "Exec"), "\"/usr/bin/reri-vistrel\"");
    EXPECT_TRUE(TempFolder::Read(entry).rfind("[Desktop Entry]\n", 0) == 0);

    ASSERT_TRUE(autostart.Add("Reri Vistrel", "/opt/other"));  // replaces
    EXPECT_EQ(EntryValue(entry, "Exec"), "\"/opt/other\"");

    autostart.Remove();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(autostart.IsRegistered());
    // The folder must end up empty, with no temporary file left beside the removed entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path("config/autostart")),
                            fs::directory_iterator()),
              0);
}

TEST_F(AutostartTest, ExecPathSurvivesBlanksAndSpecialCharacters) {
    // Each path exercises a different rule: blanks, shell metacharacters, a literal "%u", a tab,
    // newline and carriage return, and doubled backslashes and dollar signs. ExecArgument must
    // give each path back unchanged.
    for (const std::string path :
         {"/opt/My Apps/reri vistrel", "/tmp/a\"b$c`d\\e%f'g;h&i(j)*?~<>|#k", "/tmp/%u field",
          "/tmp/tab\there", "/tmp/new\nline\rend", "/tmp/\\\\$$"}) {
        ASSERT_TRUE(autostart.Add("Reri Vistrel", path));
        const auto exec = EntryValue(entry, "Exec");
        ASSERT_TRUE(exec.has_value()) << path;
        EXPECT_EQ(ExecArgument(*exec), path) << *exec;
    }
}

TEST_F(AutostartTest, FallsBackToConfigBelowHome) {
    // These guards sit on top of the fixture's guard and are undone at the end of the test, before
    // the fixture's own guard.
    EnvironmentValue noConfig("XDG_CONFIG_HOME", std::nullopt);
    EnvironmentValue home("HOME", temp.Path("home"));
    ASSERT_TRUE(autostart.Add("Reri Vistrel", "/usr/bin/reri-vistrel"));
    EXPECT_TRUE(fs::exists(temp.Path("home/.config/autostart/reri-vistrel.desktop")));
}

TEST_F(AutostartTest, UnwritableFolderReportsFailure) {
    // A regular file where the autostart folder should be makes Add fail, and Remove must leave
    // that file alone.
    temp.Write("config/autostart", "a file where the folder belongs");
    EXPECT_FALSE(autostart.Add("Reri Vistrel", "/usr/bin/reri-vistrel"));
    EXPECT_FALSE(autostart.IsRegistered());
    autostart.Remove();
    EXPECT_TRUE(fs::is_regular_file(temp.Path("config/autostart")));
}

TEST(ProcessPaths, ExecutableIsThisTestProgram) {
    const std::string exe = platform::ExecutablePath();
    EXPECT_EQ(fs::path(exe).filename(), "platform_tests");
    // equivalent resolves links, so the path need not be spelled the same way as /proc/self/exe.
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
}

TEST(ProcessPaths, XdgFoldersFollowTheEnvironment) {
    EnvironmentValue home("HOME", "/home/someone");
    {
        // Trailing slashes are dropped: "/srv/data//" gives "/srv/data".
        EnvironmentValue data("XDG_DATA_HOME", "/srv/data//");
        EnvironmentValue config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(platform::UserDataHome(), "/srv/data");
        EXPECT_EQ(platform::UserConfigHome(), "/srv/config");
    }
    // An unset, empty or relative value is not usable, so each one falls back to the default
    // folder below HOME.
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/path")}) {
        EnvironmentValue data("XDG_DATA_HOME", unusable);
        EnvironmentValue config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(platform::UserDataHome(), "/home/someone/.local/share");
        EXPECT_EQ(platform::UserConfigHome(), "/home/someone/.config");
    }
}

}  // namespace
