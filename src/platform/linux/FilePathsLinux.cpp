#include "platform/FilePaths.h"

namespace platform {

// The kernel takes names as bytes: the UTF-8 text is the name.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::string_view TextLineEnd() {
    return "\n";
}

}  // namespace platform
