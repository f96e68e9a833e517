/*
 * Reads a file's version resource: the four-part number from its fixed block and six named strings
 * from its string table. ReadFileVersion loads the whole resource into one buffer. It takes the
 * language of the strings from the resource's first translation entry, and StringValue looks up
 * each name under that language.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/FileVersion.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

std::string StringValue(const std::vector<BYTE>& block, const wchar_t* language,
                        const wchar_t* name) {
    wchar_t query[128];
    // The query names one string-table entry, as in \StringFileInfo\040904b0\ProductName.
    std::swprintf(query, std::size(query), L"\\StringFileInfo\\%ls\\%ls", language, name);
    void* value = nullptr;
    UINT length = 0;
    // A missing entry or an empty value gives an empty string.
    if (!VerQueryValueW(block.data(), query, &value, &length) || value == nullptr || length == 0) {
        return {};
    }
    // length counts wide characters and may include trailing nulls, which are trimmed below.
    std::wstring_view text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') {
        text.remove_suffix(1);
    }
    return win::Narrow(text);
}

}  // namespace

// The version resource of the file.
bool ReadFileVersion(const std::string& path, FileVersionInfo& info) {
    const std::wstring file = win::Wide(path);
    DWORD ignored = 0;
    // Zero means the file has no version resource or could not be read.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        return false;
    }
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
        return false;
    }
    // Cleared only after the resource is read, so on a false return the caller's info is
    // unchanged.
    info = FileVersionInfo{};
    void* fixed = nullptr;
    UINT fixedLength = 0;
    if (VerQueryValueW(block.data(), L"\\", &fixed, &fixedLength) &&
        fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        // Each 32-bit half holds two 16-bit parts, high word first: 0x00020001 and 0x00030004 give
        // 2.1.3.4.
        info.version = {HIWORD(numbers->dwFileVersionMS), LOWORD(numbers->dwFileVersionMS),
                        HIWORD(numbers->dwFileVersionLS), LOWORD(numbers->dwFileVersionLS)};
    }
    // The first language the resource lists, else US English in Unicode.
    wchar_t language[16] = L"040904b0";
    void* translations = nullptr;
    UINT translationLength = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations,
                       &translationLength) &&
        translationLength >= 4) {
        const auto* pair = static_cast<const WORD*>(translations);
        // Eight hex digits, language then code page, the form the string tables are keyed by.
        std::swprintf(language, std::size(language), L"%04x%04x", pair[0], pair[1]);
    }
    info.productName = StringValue(block, language, L"ProductName");
    info.productVersion = StringValue(block, language, L"ProductVersion");
    info.fileVersion = StringValue(block, language, L"FileVersion");
    info.companyName = StringValue(block, language, L"CompanyName");
    info.fileDescription = StringValue(block, language, L"FileDescription");
    info.legalCopyright = StringValue(block, language, L"LegalCopyright");
    return true;
}

}  // namespace platform
