#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/linux/UniqueFd.h"

namespace platform {

namespace {

// The file a chain of symbolic links at `path` ends at (which need not exist yet).
std::string LinkTarget(const std::string& path) {
    std::filesystem::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) {
            break;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) {
            break;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

}  // namespace

int ReplaceFile(const std::string& linkPath, std::string_view bytes) {
    // Renaming over a link would put a file in the link's place.
    const std::string path = LinkTarget(linkPath);
    std::string temporary = path + ".XXXXXX";
    linux_impl::UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return errno;
    }
    int error = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // mkostemp makes the file its owner's alone; a file that is replaced keeps its mode.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (error == 0 && fchmod(fd.Get(), mode) != 0) {
        error = errno;
    }
    if (error == 0 && fsync(fd.Get()) != 0) {
        error = errno;
    }
    if (error == 0 && close(fd.Release()) != 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace platform
