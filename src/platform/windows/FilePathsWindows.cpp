#include "platform/FilePaths.h"
#include "platform/windows/WinText.h"

namespace platform {

// A path's own characters are UTF-16 here; the conversion is ours, not the code page's.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(win::Wide(text));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return win::Narrow(path.native());
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(win::Wide(path).c_str(), win::Wide(mode != nullptr ? mode : "").c_str());
}

std::string_view TextLineEnd() {
    return "\r\n";
}

}  // namespace platform
