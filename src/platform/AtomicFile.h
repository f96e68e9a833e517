#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `bytes` so that the file is always either the old one
// or the new one, whole: the bytes go to a temporary file in the same folder, are
// flushed to the disk, and the temporary file is renamed over the target. Returns 0, or
// the system's error code with the target untouched and no temporary file left.
int ReplaceFile(const std::string& path, std::string_view bytes);

// The system's text for an error code.
std::string ErrorText(int error);

}  // namespace platform
