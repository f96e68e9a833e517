#include <windows.h>

#include <vector>

#include "platform/ProgramStart.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

// One argument quoted so that the C runtime's command-line parser gives it back as it
// was: backslashes are literal except before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring FindProgram(const std::wstring& program) {
    if (program.find_first_of(L"\\/") != std::wstring::npos) {
        return program;
    }
    wchar_t found[32768];
    const DWORD length = SearchPathW(nullptr, program.c_str(), L".exe",
                                     static_cast<DWORD>(std::size(found)), found, nullptr);
    return length > 0 && length < std::size(found) ? std::wstring(found, length) : std::wstring();
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 bool showWindow) {
    const std::wstring path = FindProgram(win::Wide(program));
    if (path.empty()) {
        return ENOENT;
    }
    std::wstring line;
    AppendQuoted(line, path);
    for (const std::string& argument : arguments) {
        line += L' ';
        AppendQuoted(line, win::Wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showWindow ? SW_SHOWNORMAL : SW_HIDE);
    PROCESS_INFORMATION started{};
    // No handles are inherited; the new process gets its own group, so that a console
    // interrupt of ours does not reach it.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &started)) {
        return win::ErrnoFrom(GetLastError());
    }
    win::Handle process(started.hProcess);
    win::Handle thread(started.hThread);
    return 0;
}

}  // namespace platform
