#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/UniqueFd.h"

namespace platform {

namespace {

// Writes all of `bytes`; returns 0 or the error, with `done` the bytes
// that reached the file.
int WriteAll(int fd, std::string_view bytes, size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

AppendResult AppendLines(const std::string& path, std::string_view lines) {
    AppendResult result;
    linux_impl::UniqueFd fd(
        ::open(path.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd.Valid()) {
        // ELOOP: the path is a symbolic link; ENXIO: a FIFO that no one reads.
        result.error = errno;
        result.notRegular = errno == ELOOP || errno == ENXIO;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = EINVAL;
        result.notRegular = true;
        return result;
    }
    const off_t start = st.st_size;
    size_t done = 0;
    if (start > 0) {
        char last = '\n';
        if (::pread(fd.Get(), &last, 1, start - 1) == 1 && last != '\n') {
            if (const int error = WriteAll(fd.Get(), "\n", done); error != 0) {
                result.error = error;
                return result;
            }
        }
    }
    const off_t base = start + static_cast<off_t>(done);
    result.error = WriteAll(fd.Get(), lines, done);
    if (result.error == 0) {
        result.keptBytes = lines.size();
        return result;
    }
    const size_t lastEnd = lines.substr(0, done).rfind('\n');
    result.keptBytes = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (result.keptBytes != done) {
        // Nothing else may start on the partial line, and a record is never half there.
        (void)::ftruncate(fd.Get(), base + static_cast<off_t>(result.keptBytes));
    }
    return result;
}

}  // namespace platform
