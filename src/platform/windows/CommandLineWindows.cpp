#include <windows.h>

#include <shellapi.h>

#include "platform/CommandLine.h"
#include "platform/windows/WinText.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // The run-time splits the line by the same rules; should the two ever disagree on
    // the count, its argv is the better guess than a mix of both.
    if (wide != nullptr && count == argc) {
        for (int i = 1; i < count; ++i) {
            arguments.push_back(win::Narrow(wide[i]));
        }
    } else if (argc > 1) {
        arguments.assign(argv + 1, argv + argc);
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace platform
