// Rule programs on Windows: the command line gives every argument back as it was, and a
// batch file, which cmd.exe reads first, gets its arguments as text or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "WinTestSupport.h"
// after windows.h, whose types it uses
#include <shellapi.h>

#include "platform/ProgramStart.h"
#include "platform/windows/ProgramCommandLine.h"

namespace {

using platform::win::BuildCommandLine;

// The arguments after the program as the system splits `line`.
std::vector<std::wstring> Split(const std::wstring& line) {
    int count = 0;
    LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    for (int i = 1; parts != nullptr && i < count; ++i) {
        out.emplace_back(parts[i]);
    }
    LocalFree(parts);
    return out;
}

TEST(WindowsProgramStart, ProgramArgumentsComeBackAsTheyWere) {
    const std::vector<std::wstring> arguments = {
        L"plain",      L"two words", L"",          L"quote\"inside", L"C:\\folder\\",
        L"back\\\\\"", L"tab\there", L"a&b|c<d>e", L"%PATH%",        L"!x! ^ ;,="};
    std::wstring line;
    ASSERT_TRUE(BuildCommandLine(L"C:\\Program Files\\tool.exe", arguments, false, line));
    EXPECT_EQ(Split(line), arguments) << line.c_str();
}

TEST(WindowsProgramStart, BatchFilesGetQuotedTextOrNothing) {
    const struct {
        std::vector<std::wstring> arguments;
        bool accepted;
        std::wstring line;
    } cases[] = {
        {{L"example.com", L"443"},
         true,
         L"cmd.exe /e:ON /v:OFF /d /c \"C:\\s.bat example.com 443\""},
        {{L"a&b", L"x|y", L"(z)", L"k=v", L"two words", L""},
         true,
         L"cmd.exe /e:ON /v:OFF /d /c \"C:\\s.bat \"a&b\" \"x|y\" \"(z)\" \"k=v\" \"two words\" "
         L"\"\"\""},
        {{L"50%"}, false, L""},
        {{L"%PATH%"}, false, L""},
        {{L"!x!"}, false, L""},
        {{L"a\" & calc & \""}, false, L""},
        {{L"line\r\nbreak"}, false, L""},
        {{std::wstring(L"nul\0here", 8)}, false, L""},
    };
    for (const auto& c : cases) {
        std::wstring line = L"left over";
        EXPECT_EQ(BuildCommandLine(L"C:\\s.bat", c.arguments, true, line), c.accepted);
        EXPECT_EQ(line, c.line);
    }
    EXPECT_TRUE(platform::win::IsBatchFile(L"C:\\x\\Run.CMD"));
    EXPECT_TRUE(platform::win::IsBatchFile(L"run.bat"));
    EXPECT_FALSE(platform::win::IsBatchFile(L"run.bat.exe"));
    EXPECT_FALSE(platform::win::IsBatchFile(L"bat"));
}

// A script that writes its arguments into a file; a hostile one is refused before
// anything runs, a harmless one with cmd.exe's special characters arrives as text (in
// the quotes that keep it text for the script too: %~1 would take them off).
TEST(WindowsProgramStart, BatchFileRunsWithTextArgumentsOnly) {
    wchar_t temporary[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0u);
    const std::wstring stem =
        std::wstring(temporary) + L"rv-bat-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring script = stem + L".bat";
    const std::wstring output = stem + L".out";
    const std::string narrowOutput(output.begin(), output.end());
    DeleteFileW(output.c_str());
    {
        std::ofstream file(std::string(script.begin(), script.end()), std::ios::binary);
        file << "@echo off\r\necho [%1][%2]> \"" << narrowOutput << ".tmp\"\r\n"
             << "move /y \"" << narrowOutput << ".tmp\" \"" << narrowOutput << "\" > nul\r\n";
    }
    const std::string narrowScript(script.begin(), script.end());

    EXPECT_EQ(platform::StartProgram(narrowScript, {"%TEMP%", "x"}, false), EINVAL);
    ASSERT_EQ(platform::StartProgram(narrowScript, {"a&b c", "x|y"}, false), 0);

    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.empty() && std::chrono::steady_clock::now() < end) {
        std::ifstream in(narrowOutput, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), {});
        if (got.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(got, "[\"a&b c\"][\"x|y\"]\r\n");
    DeleteFileW(output.c_str());
    DeleteFileW(script.c_str());
}

}  // namespace
