#pragma once

#include <string>
#include <string_view>

namespace platform::win {

// UTF-8 (the program's text) to UTF-16 (the system's) and back; invalid sequences
// become U+FFFD.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The errno value closest to a Windows error code, so callers compare one set of codes.
int ErrnoFrom(unsigned long winError);

}  // namespace platform::win
