#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments the program was started with, after its own name, as UTF-8. On Windows
// the run-time's argv holds them in the ANSI code page, which loses every character
// outside it (a file name in another script); they are read again from the system's
// UTF-16 command line there. Elsewhere argv is taken as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace platform
