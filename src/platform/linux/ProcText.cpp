/*
 * Helpers for reading /proc text. ReadPieces streams a file in 16 KiB chunks to a callback and
 * retries reads cut short by signals. ReadWholeFile joins the chunks into one string. NextField
 * splits a line on blanks and tabs.
 */
#include "platform/linux/ProcText.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/UniqueFd.h"

namespace platform::linux_impl {

bool ReadPieces(const char* path, const std::function<void(std::string_view)>& take) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        // The view points into chunk and is valid only during the call.
        take(std::string_view(chunk, static_cast<size_t>(got)));
    }
}

bool ReadWholeFile(const char* path, std::string& text) {
    // text is emptied even when opening fails, and it can hold a partial file after a later read
    // error.
    text.clear();
    return ReadPieces(path, [&text](std::string_view piece) { text.append(piece); });
}

std::string_view NextField(std::string_view& line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    // A field with no delimiter after it runs to the end of the line.
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

}  // namespace platform::linux_impl
