#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct AppendResult {
    int error = 0;            // 0, or why the lines were not all written
    size_t keptBytes = 0;     // bytes of whole lines that stay in the file
    bool notRegular = false;  // a link, FIFO, folder or device: nothing was written
};

// Appends `lines` (each ending in "\n") to the regular file at `path`, creating it. A
// symbolic link or anything else that is not a regular file is not written to, and the
// open never blocks (a FIFO with no reader). A write that stops part way, as on a full
// disk, is cut back to the end of the last whole line, so the file never holds a partial
// line; a file that ended in a partial line gets a line end first.
AppendResult AppendLines(const std::string& path, std::string_view lines);

}  // namespace platform
