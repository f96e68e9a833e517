#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Starts `program` (a full path, or a name searched on PATH when it holds no "/") with
// exactly these arguments, never through a shell: each string reaches the program as one
// argument whatever it holds. The program runs on its own: it inherits no descriptors
// (its standard input reads nothing; standard output and error are the caller's), starts
// in its own session, and is never left as a zombie of the caller. `showWindow` is a hint
// that systems without a per-start window mode ignore.
// Returns 0 when the program was started, else the system's error code (ENOENT for a
// missing program, EACCES for one that may not be run, ...).
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 bool showWindow);

}  // namespace platform
