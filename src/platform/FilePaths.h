#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Path texts in the program are UTF-8. A std::filesystem::path made from a char string
// reads it in the system's narrow encoding, which on Windows is the ANSI code page, and
// path::string() converts back the same way; so every path text goes through these two
// on its way to and from std::filesystem and the file streams. Invalid UTF-8 never
// throws: on Windows it becomes U+FFFD, elsewhere the bytes are the name.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

// The system's own separator in path texts: a backslash on Windows, "/" elsewhere. Path
// texts the program makes use it throughout, since they are shown to the user and handed
// to other programs.
inline constexpr char kPathSeparator =
    static_cast<char>(std::filesystem::path::preferred_separator);

// std::fopen for a UTF-8 path; `mode` as for fopen ("r", "ab", ...). nullptr when the
// file cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

// What a line feed written to a file opened in text mode ("w", "a") becomes on disk:
// "\r\n" on Windows, "\n" elsewhere.
std::string_view TextLineEnd();

}  // namespace platform
