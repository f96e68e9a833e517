/*
 * Maps a file read-only into memory for MappedFile, refusing devices, directories and files over a
 * size cap. Release unmaps the view and leaves an empty object.
 */
#include <windows.h>

#include "platform/MappedFile.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

void MappedFile::Release() {
    if (mapping_ != nullptr) {
        UnmapViewOfFile(mapping_);
    }
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

MappedFile MappedFile::Open(const std::string& path, uint64_t maxBytes) {
    MappedFile mapped;
    // Backup semantics lets directories open too, so they reach the check below and are reported
    // NotRegular instead of failing to open.
    win::Handle file(CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return mapped;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Pipes, consoles and other non-disk handles are reported NotRegular as well.
        mapped.status_ = Status::NotRegular;
        return mapped;
    }
    // The high and low 32-bit halves of the size, joined into one 64-bit value.
    const uint64_t size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (size > maxBytes) {
        mapped.status_ = Status::TooLarge;
        return mapped;
    }
    if (size == 0) {
        // A zero-byte file can't be mapped, so it is Open with no data.
        mapped.status_ = Status::Open;  // nothing to map
        return mapped;
    }
    // Sizes 0, 0 map the whole file.
    win::Handle section(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    void* view = section ? MapViewOfFile(section.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        mapped.status_ = Status::Failed;
        return mapped;
    }
    mapped.mapping_ = view;  // the view keeps the section alive once its handle is closed
    mapped.data_ = static_cast<const uint8_t*>(view);
    mapped.size_ = static_cast<size_t>(size);
    mapped.status_ = Status::Open;
    return mapped;
}

}  // namespace platform
