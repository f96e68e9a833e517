#pragma once

#include <string>
#include <vector>

namespace platform::win {

// Whether the system runs `path` through its command interpreter (cmd.exe): a file
// ending in .bat or .cmd, in any case.
bool IsBatchFile(const std::wstring& path);

// The command line that hands `program` and each of `arguments` to the new process as
// one argument each, split by the C runtime's rules (backslashes are literal except
// before a quote).
//
// A batch file runs in cmd.exe, which reads the line before the script does: it expands
// %name% and !name! and ends a quoted part at any quote. So a batch file's line starts
// cmd.exe itself (`cmd.exe /e:ON /v:OFF /d /c "..."`: no delayed expansion, no AutoRun
// commands, the outer quotes taken off by /c), the script's path and each argument are
// quoted whenever cmd.exe would act on one of their characters (blanks, & | < > ( ) ^ , ;
// =), and an argument holding ", %, !, a line break or NUL cannot be passed safely: the
// line is refused (false). Start such a line with the system's cmd.exe as the program.
bool BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      bool batch, std::wstring& line);

}  // namespace platform::win
