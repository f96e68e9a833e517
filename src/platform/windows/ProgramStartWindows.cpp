/*
 * Starts a program without waiting for it and reports the outcome as an errno-style code (0 on
 * success). The name is resolved to a full path and the arguments are converted to UTF-16. The
 * command line comes from BuildCommandLine. A batch file runs with the system cmd.exe as the
 * application and the script inside the line.
 */
#include <windows.h>

#include <vector>

#include "platform/ProgramStart.h"
#include "platform/windows/ProgramCommandLine.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

std::wstring FindProgram(const std::wstring& program) {
    // A name with any separator is used as given; only a bare name is searched for, with .exe
    // added when it has no extension.
    if (program.find_first_of(L"\\/") != std::wstring::npos) {
        return program;
    }
    wchar_t found[32768];
    const DWORD length = SearchPathW(nullptr, program.c_str(), L".exe",
                                     static_cast<DWORD>(std::size(found)), found, nullptr);
    // A result as large as the buffer means SearchPathW needed more room, so the name counts as
    // not found.
    return length > 0 && length < std::size(found) ? std::wstring(found, length) : std::wstring();
}

// The system's own cmd.exe, never one found on the search path.
std::wstring SystemInterpreter() {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, static_cast<UINT>(std::size(folder)));
    // A length of at least the buffer size means the folder did not fit, so no interpreter path is
    // built.
    if (length == 0 || length >= std::size(folder)) {
        return {};
    }
    return std::wstring(folder, length) + L"\\cmd.exe";
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 bool showWindow) {
    const std::wstring path = FindProgram(win::Wide(program));
    if (path.empty()) {
        return ENOENT;
    }
    std::vector<std::wstring> wide;
    wide.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        wide.push_back(win::Wide(argument));
    }
    const bool batch = win::IsBatchFile(path);
    std::wstring line;
    if (!win::BuildCommandLine(path, wide, batch, line)) {
        return EINVAL;  // an argument the command interpreter would act on
    }
    // The application name is always passed, so CreateProcessW does not pick the executable from
    // the first token of `line`.
    const std::wstring application = batch ? SystemInterpreter() : path;
    if (application.empty()) {
        return ENOENT;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showWindow ? SW_SHOWNORMAL : SW_HIDE);
    PROCESS_INFORMATION started{};
    // No handles are inherited; the new process gets its own group, so that a console
    // interrupt of ours does not reach it.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &started)) {
        return win::ErrnoFrom(GetLastError());
    }
    // Both handles are closed on return; the started process keeps running on its own.
    win::Handle process(started.hProcess);
    win::Handle thread(started.hThread);
    return 0;
}

}  // namespace platform
