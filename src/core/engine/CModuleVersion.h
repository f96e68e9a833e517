#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
struct FileVersionInfo;
}

// The version facts of a file: product, version, company, description. Empty for a file
// the system knows nothing about.
class CModuleVersion {
public:
    static constexpr uint32_t kSignature = 0xFEEF04BD;

    // The numeric part of the version facts.
    struct FixedFileInfo {
        uint32_t signature = 0;
        uint32_t fileVersionMS = 0;  // major << 16 | minor
        uint32_t fileVersionLS = 0;  // build << 16 | revision
        uint32_t productVersionMS = 0;
        uint32_t productVersionLS = 0;
    };

    CModuleVersion();
    virtual ~CModuleVersion();
    CModuleVersion(const CModuleVersion&) = delete;
    CModuleVersion& operator=(const CModuleVersion&) = delete;

    // Loads the facts of the file; true when there are some.
    bool LoadFileVersion(const std::string& path);

    // "ProductName", "ProductVersion", "CompanyName", "LegalCopyright", "FileVersion",
    // "FileDescription"; empty for other keys or when nothing is loaded.
    std::string GetStringValue(const std::string& key) const;

    const FixedFileInfo& FixedInfo() const { return fixed_; }
    uint16_t Language() const { return language_; }
    uint16_t CodePage() const { return codePage_; }

private:
    FixedFileInfo fixed_;
    std::unique_ptr<platform::FileVersionInfo> data_;
    uint16_t language_ = 0;
    uint16_t codePage_ = 1252;
};
