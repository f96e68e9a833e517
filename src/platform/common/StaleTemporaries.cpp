#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/FilePaths.h"

namespace platform {

int RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file = PathFromUtf8(path);
    const std::string prefix = Utf8FromPath(file.filename()) + ".";
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path().empty() ? "." : file.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        // Six random letters and digits, as ReplaceFile names them; a word in lower case ("backup")
        // is a name a person gave, and the rare temporary that looks like one is left.
        const std::string_view tail = std::string_view(name).substr(prefix.size());
        const bool random =
            std::all_of(tail.begin(), tail.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
            !std::all_of(tail.begin(), tail.end(),
                         [](char c) { return std::islower(static_cast<unsigned char>(c)); });
        std::error_code fileError;
        if (random && it->is_regular_file(fileError) && !it->is_symlink(fileError) &&
            it->last_write_time(fileError) < stale && !fileError &&
            fs::remove(it->path(), fileError)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace platform
