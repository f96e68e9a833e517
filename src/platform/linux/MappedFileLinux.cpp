/*
 * Maps a regular file read-only into memory. Open checks the type and size through the descriptor
 * it opened, so they describe the very file that gets mapped. Release unmaps the file and clears
 * every field.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

#include "platform/linux/UniqueFd.h"

namespace platform {

void MappedFile::Release() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, size_);
    }
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

MappedFile MappedFile::Open(const std::string& path, uint64_t maxBytes) {
    MappedFile file;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    linux_impl::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        // When open fails, the status is left as a default MappedFile has it.
        return file;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        file.status_ = Status::Failed;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.status_ = Status::NotRegular;
        return file;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        file.status_ = Status::TooLarge;
        return file;
    }
    file.status_ = Status::Open;
    // An empty file counts as Open with no data, because mmap rejects a zero length.
    if (st.st_size == 0) {
        return file;
    }
    void* mapping =
        ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (mapping == MAP_FAILED) {
        file.status_ = Status::Failed;
        return file;
    }
    // fd closes when it leaves scope, and the mapping stays valid after that.
    file.mapping_ = mapping;
    file.data_ = static_cast<const uint8_t*>(mapping);
    file.size_ = static_cast<size_t>(st.st_size);
    return file;
}

}  // namespace platform
