/*
 * Replaces a file's contents in one step: ReplaceFile writes the bytes to a new, randomly named
 * sibling of the target, flushes it to disk, then renames it over the target, so readers see
 * either the old file or the whole new one. FinalTarget resolves a symbolic link first, so the
 * link is kept and its destination is replaced. RandomSuffix supplies the sibling's name. Errors
 * come back as errno values, which ErrorText turns into text.
 */
#include <windows.h>
// windows.h names its own ReplaceFile function through a macro; ours is meant here.
#undef ReplaceFile

#include <random>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

// The file a symbolic link at `path` leads to (the link stays), else `path` itself.
std::wstring FinalTarget(const std::wstring& path) {
    // A path whose attributes can't be read, such as one that doesn't exist yet, is kept as given,
    // so a new file can still be created there.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return path;
    }
    // Access 0 with backup semantics opens the link's destination only to ask its name, and works
    // for directories as well.
    win::Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // 32768 wide characters is the longest extended-length path the system allows.
    wchar_t target[32768];
    const DWORD length =
        file ? GetFinalPathNameByHandleW(file.Get(), target, static_cast<DWORD>(std::size(target)),
                                         FILE_NAME_NORMALIZED)
             : 0;
    // Zero means the call failed, and a length at or above the buffer size is the size needed
    // rather than a written name; both fall back to the path as given.
    return length > 0 && length < std::size(target) ? std::wstring(target, length) : path;
}

std::wstring RandomSuffix() {
    static constexpr wchar_t kLetters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, seeded once, so concurrent callers need no lock.
    thread_local std::mt19937 random{std::random_device{}()};
    // The upper bound leaves out the terminating null of kLetters, so only its 62 letters and
    // digits are drawn.
    std::uniform_int_distribution<size_t> pick(0, std::size(kLetters) - 2);
    std::wstring suffix(L".");
    for (int i = 0; i < 6; ++i) {
        suffix += kLetters[pick(random)];
    }
    return suffix;
}

}  // namespace

int ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::wstring target = FinalTarget(win::Wide(path));
    std::wstring temporary;
    win::Handle file;
    // CREATE_NEW fails with ERROR_FILE_EXISTS on a name clash, and that is the only error that
    // earns another try; after 16 clashes EEXIST is returned.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = target + RandomSuffix();
        // Share mode 0 keeps other openers away from the temporary file while it is written.
        file = win::Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS) {
            return win::ErrnoFrom(GetLastError());
        }
    }
    if (!file) {
        return EEXIST;
    }
    DWORD error = ERROR_SUCCESS;
    for (size_t done = 0; done < bytes.size() && error == ERROR_SUCCESS;) {
        // WriteFile takes a DWORD count, so the bytes go out in pieces of at most 1 GiB: a 3 GiB
        // buffer takes three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr)) {
            error = GetLastError();
        }
        // A partial write advances done by what was written, and the loop asks again for the rest.
        done += written;
    }
    // The flush makes the data durable before the rename makes it visible.
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file.Get())) {
        error = GetLastError();
    }
    // The exclusive handle is closed before the rename moves the file.
    file.Reset();
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        // On any failure the temporary file is removed and the target is left as it was.
        DeleteFileW(temporary.c_str());
    }
    return win::ErrnoFrom(error);
}

std::string ErrorText(int error) {
    // Error numbers are read as generic POSIX errno values.
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace platform
