#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `bytes` so that the file is always either the old one
// or the new one, whole: the bytes go to a temporary file in the same folder, are
// flushed to the disk, and the temporary file is renamed over the target. Returns 0, or
// the system's error code with the target untouched and no temporary file left. A
// symbolic link at `path` stays: the file it leads to is replaced, the same way, in its
// own folder.
int ReplaceFile(const std::string& path, std::string_view bytes);

// Removes the temporary files that ReplaceFile left beside `path` when the program was
// killed during a write: regular files named `path` plus "." and six letters and digits
// (not a lower-case word such as "backup"), not written to for a minute, so that a write
// in progress in another process is left alone.
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

// The system's text for an error code.
std::string ErrorText(int error);

}  // namespace platform
