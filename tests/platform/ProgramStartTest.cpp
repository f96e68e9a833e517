// Starts real programs the way rule commands start them.
#include "platform/ProgramStart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/rules/RuleActions.h"

namespace {

using namespace std::chrono_literals;

// The file once the program has written `done`; waits at most ten seconds.
std::string ReadWhenComplete(const std::string& path, const std::string& done) {
    // Polls every 10 ms for the marker file. The script creates the marker last, so once it exists
    // the arguments file is complete and is read whole in binary.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(done)) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::this_thread::sleep_for(10ms);
    }
    // This text matches no expected argument list, so a timeout shows up as a failed comparison.
    return "(timed out)";
}

// Splits at each NUL and drops any text after the last one, which matches printf ending every
// argument with \0. For example, "a\0b\0" gives {"a", "b"}.
std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
        out.push_back(text.substr(start, nul - start));
    }
    return out;
}

}  // namespace

TEST(ProgramStart, HostileHostNameStaysOneArgumentAndRunsNothing) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("rv-spawn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string out = (folder / "args").string();
    const std::string pwned = (folder / "pwned").string();

    ConnectionEntry e;
    ParseAddress("2001:db8::7", e.remoteAddr);
    e.remotePort = HostPortToNet(443);
    e.pid = 4242;
    // The host name combines separators, command substitution, backticks, quotes, a placeholder
    // and a newline; a shell interpreting any of them would create pwned.
    e.hostName = "a b; touch " + pwned + " $(touch " + pwned + ") `touch " + pwned +
                 "` \"q\" 'q' %PID%\n| touch " + pwned;

    // A descriptor the test holds open without close-on-exec must not reach the program.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A value of 3 or more means the descriptor is not one of the standard streams.
    ASSERT_GE(leaked, 3);

    // The program records its arguments, NUL-separated, and whether it got the descriptor.
    std::vector<std::string> args = {"-c",
                                     "printf '%s\\0' \"$@\" > \"$0\"; [ -e /proc/$$/fd/" +
                                         std::to_string(leaked) +
                                         " ] && printf 'leaked\\0' >> \"$0\"; : > \"$0.done\"",
                                     out};
    const std::vector<std::string> ruleArgs =
        CommandArguments("%HOSTNAME% \"x %PID%\" %REM_ADDR%", e);
    args.insert(args.end(), ruleArgs.begin(), ruleArgs.end());

    SystemRuleSide side;
    // sh receives -c and the script, then out as $0, then the rule arguments as $1 onward.
    side.StartProgram("/bin/sh", args, false);
    EXPECT_EQ(side.LastStartError(), 0);
    const std::string got = ReadWhenComplete(out, out + ".done");
    ::close(leaked);

    // The host name must arrive verbatim as one argument, and no "leaked" entry may follow.
    EXPECT_EQ(SplitNul(got), (std::vector<std::string>{e.hostName, "x 4242", "2001:db8::7"}));
    EXPECT_FALSE(std::filesystem::exists(pwned));
    // The intermediate process was reaped and the program is not our child: no zombie.
    int status = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when this process has no children left, neither
    // running nor zombie.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::filesystem::remove_all(folder);
}

// StartProgram returns the errno value directly, or 0 once the program has started.
TEST(ProgramStart, MissingOrUnrunnableProgramsReportTheirError) {
    EXPECT_EQ(platform::StartProgram("/nonexistent/program", {}, true), ENOENT);
    EXPECT_EQ(platform::StartProgram("", {}, true), ENOENT);
    const std::string plain =
        (std::filesystem::temp_directory_path() / ("rv-plain-" + std::to_string(::getpid())))
            .string();
    std::ofstream(plain) << "not a program";
    std::filesystem::permissions(
        plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // An existing file without execute permission gives EACCES rather than ENOENT.
    EXPECT_EQ(platform::StartProgram(plain, {}, true), EACCES);
    std::filesystem::remove(plain);
    EXPECT_EQ(platform::StartProgram("true", {}, true), 0) << "names are looked up on PATH";
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}
