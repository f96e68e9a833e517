#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A whole data file, read-only, mapped into memory. Only regular files up to a given
// size are accepted: the file is opened without blocking, so a FIFO, a device or a
// socket in its place fails at once instead of hanging the caller or feeding it
// endless bytes.
class MappedFile {
public:
    enum class Status {
        Open,        // the bytes are there
        Missing,     // cannot be opened (absent, no rights)
        NotRegular,  // a FIFO, a device, a folder ...
        TooLarge,    // larger than the caller accepts
        Failed,      // opened but could not be mapped
    };

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    static MappedFile Open(const std::string& path, uint64_t maxBytes);

    Status GetStatus() const { return status_; }
    bool IsOpen() const { return status_ == Status::Open; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Release();

    Status status_ = Status::Missing;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;  // what the system handed out, null for an empty file
};

}  // namespace platform
