// The console program lists this test's own loopback listener and connection, read from
// the system's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WinTestSupport.h"

namespace {

// Runs the console program with these arguments (quoted by the caller where needed) and
// returns its standard output; empty when it did not run or took over a minute.
std::string RunCli(const std::wstring& arguments, DWORD& exitCode) {
    const std::wstring program = wintest::ProgramFolder() + L"reri-vistrel-cli.exe";
    wchar_t temporaryFolder[MAX_PATH + 1];
    wchar_t outputPath[MAX_PATH + 1];
    // With a unique number of 0, GetTempFileNameW also creates the empty file, so the name stays
    // reserved until DeleteFileW below.
    if (GetTempPathW(MAX_PATH + 1, temporaryFolder) == 0 ||
        GetTempFileNameW(temporaryFolder, L"rvs", 0, outputPath) == 0) {
        return {};
    }
    // The handle must be inheritable, and CreateProcessW below must pass TRUE for inheritance, or
    // the child cannot write its standard output into this file.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return {};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = nullptr;
    // The quoted program name comes first so that the child's own first argument is the program,
    // even when its folder holds spaces. CreateProcessW may write into this buffer, hence the
    // non-const data().
    std::wstring line = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started);
    // The child holds its own inherited copy, so the parent's copy is closed whether or not the
    // start succeeded.
    CloseHandle(output);
    std::string text;
    if (ok) {
        // After a minute the child is terminated with exit code 1, and the test then waits up to
        // ten more seconds for it to end.
        if (WaitForSingleObject(started.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(started.hProcess, 1);
            WaitForSingleObject(started.hProcess, 10000);
        }
        // When CreateProcessW fails, exitCode keeps the caller's starting value. The tests choose
        // that value (1, or 0 for the refusal case) so that a run that never started fails.
        GetExitCodeProcess(started.hProcess, &exitCode);
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
        // Opened in binary mode, so "\r\n" endings arrive unchanged and are left for LinesWith to
        // strip.
        if (FILE* file = _wfopen(outputPath, L"rb"); file != nullptr) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
                text.append(buffer, n);
            }
            std::fclose(file);
        }
    }
    DeleteFileW(outputPath);
    return text;
}

// Splits on '\n' and drops a trailing '\r'. For example, "a\r\nb\n" gives the lines "a" and "b",
// with no empty line after the final newline.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find(needle) != std::string::npos) {
            found.push_back(line);
        }
        at = end + 1;
    }
    return found;
}

bool Has(const std::string& line, const std::string& field) {
    return line.find(field) != std::string::npos;
}

TEST(CliSmoke, ListsOwnListenerAndConnectionWithPortsAndStates) {
    wintest::LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    DWORD exitCode = 1;
    const std::string output = RunCli(L"list --json --no-resolve", exitCode);
    EXPECT_EQ(exitCode, 0u);

    const std::string listenPort = std::to_string(pair.listenPort);
    const std::string clientPort = std::to_string(pair.clientPort);
    bool listener = false, outgoing = false, incoming = false;
    // Only lines holding the quoted loopback address are checked; the rest of the listing is
    // ignored.
    for (const std::string& line : LinesWith(output, "\"127.0.0.1\"")) {
        const bool tcp = Has(line, "\"proto\":\"TCP\"");
        // The comma after the port keeps "lport":4000 from matching a row on port 40000.
        if (tcp && Has(line, "\"lport\":" + listenPort + ",") && Has(line, "\"LISTEN\"")) {
            listener = true;
        } else if (tcp && Has(line, "\"lport\":" + clientPort + ",") &&
                   Has(line, "\"rport\":" + listenPort + ",") && Has(line, "\"ESTABLISHED\"")) {
            outgoing = true;
        } else if (tcp && Has(line, "\"lport\":" + listenPort + ",") &&
                   Has(line, "\"rport\":" + clientPort + ",") && Has(line, "\"ESTABLISHED\"")) {
            incoming = true;
        } else {
            // Rows that match none of the three cases are neither counted nor printed.
            continue;
        }
        std::printf("%s\n", line.c_str());  // the rows found, for the record
    }
    EXPECT_TRUE(listener) << "no LISTEN row on port " << listenPort << " in:\n" << output;
    EXPECT_TRUE(outgoing) << "no ESTABLISHED row " << clientPort << " -> " << listenPort;
    EXPECT_TRUE(incoming) << "no ESTABLISHED row " << listenPort << " -> " << clientPort;
}

// A file name outside the ANSI code page given on the command line names that file: the
// run-time's own argv would have turned its letters into '?'.
TEST(CliSmoke, ReportGoesToTheFileNamedOnTheCommandLine) {
    wchar_t temporaryFolder[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporaryFolder), 0u);
    // The process id keeps concurrent runs from sharing one report. The German and Japanese
    // letters lie outside the ANSI code page.
    const std::wstring report = std::wstring(temporaryFolder) + L"rv-smoke-" +
                                std::to_wstring(GetCurrentProcessId()) +
                                L"-Gr\u00FC\u00DFe-\u65E5\u672C.html";
    // A report left by an earlier run is deleted first, so finding the file proves that this run
    // wrote it.
    DeleteFileW(report.c_str());
    DWORD exitCode = 1;
    RunCli(L"list --no-resolve --report \"" + report + L"\"", exitCode);
    EXPECT_EQ(exitCode, 0u);
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    ASSERT_TRUE(GetFileAttributesExW(report.c_str(), GetFileExInfoStandard, &facts))
        << "no report under the name given";
    // Only the low half of the size is checked, which is enough to show the report is not empty.
    EXPECT_GT(facts.nFileSizeLow, 0u);
    DeleteFileW(report.c_str());
}

TEST(CliSmoke, UnknownCommandIsRefusedWithUsage) {
    // Starting at 0 means a run that never started counts as a failure here too.
    DWORD exitCode = 0;
    RunCli(L"no-such-command", exitCode);
    EXPECT_NE(exitCode, 0u);
}

}  // namespace
