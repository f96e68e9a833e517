/*
 * Appends lines to a file on Windows, refusing links, directories and files that are not on disk,
 * and reports in keptBytes how long the file should now be. A missing line end after the existing
 * content is written first, then the lines in chunks. When a write fails, the file is cut back to
 * the end of the last whole line written.
 */
#include <windows.h>

#include "platform/AppendFile.h"
#include "platform/windows/WinHandle.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

bool WriteAll(HANDLE file, std::string_view bytes, size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Each WriteFile gets at most 1 GiB so the count fits a DWORD; a write of zero bytes
        // counts as failure, so the loop cannot spin.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

AppendResult AppendLines(const std::string& path, std::string_view lines) {
    AppendResult result;
    // A link is opened as itself (not followed) so that it can be refused.
    win::Handle file(CreateFileW(win::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        result.error = win::ErrnoFrom(GetLastError());
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // OPEN_ALWAYS creates a missing file, so the kind is checked after opening; with
    // FILE_FLAG_OPEN_REPARSE_POINT a link shows up here as a reparse point and is refused.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        result.notRegular = true;
        return result;
    }
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file.Get(), LARGE_INTEGER{}, &end, FILE_END)) {
        result.error = win::ErrnoFrom(GetLastError());
        return result;
    }
    size_t kept = static_cast<size_t>(end.QuadPart);
    // A file that ends in a partial line gets its line end first.
    if (kept > 0) {
        char last = '\n';
        DWORD read = 0;
        LARGE_INTEGER before{};
        before.QuadPart = end.QuadPart - 1;
        if (SetFilePointerEx(file.Get(), before, nullptr, FILE_BEGIN) &&
            ReadFile(file.Get(), &last, 1, &read, nullptr) && read == 1 && last != '\n') {
            size_t done = 0;
            if (!WriteAll(file.Get(), "\n", done)) {
                result.error = win::ErrnoFrom(GetLastError());
                result.keptBytes = kept;
                return result;
            }
            ++kept;
        }
        // Puts the pointer back at the end, whatever the read step did, before the lines are
        // written.
        SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END);
    }
    size_t done = 0;
    if (WriteAll(file.Get(), lines, done)) {
        result.keptBytes = kept + lines.size();
        return result;
    }
    result.error = win::ErrnoFrom(GetLastError());
    // Cut back to the end of the last whole line written.
    const size_t whole = lines.substr(0, done).rfind('\n');
    const size_t keep = whole == std::string_view::npos ? 0 : whole + 1;
    LARGE_INTEGER cut{};
    cut.QuadPart = static_cast<LONGLONG>(kept + keep);
    if (SetFilePointerEx(file.Get(), cut, nullptr, FILE_BEGIN)) {
        SetEndOfFile(file.Get());
    }
    result.keptBytes = kept + keep;
    return result;
}

}  // namespace platform
