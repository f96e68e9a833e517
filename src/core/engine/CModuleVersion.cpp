/*
 * Reads a file's version facts through the platform layer: the four version numbers are packed
 * into the fixed info, and the texts stay in data_ for GetStringValue.
 */
#include "core/engine/CModuleVersion.h"

#include "platform/FileVersion.h"

CModuleVersion::CModuleVersion() = default;
CModuleVersion::~CModuleVersion() = default;

bool CModuleVersion::LoadFileVersion(const std::string& path) {
    codePage_ = 1252;
    fixed_ = FixedFileInfo{};
    data_.reset();
    auto info = std::make_unique<platform::FileVersionInfo>();
    if (!platform::ReadFileVersion(path, *info)) {
        return false;
    }
    const auto& v = info->version;
    fixed_.signature = kSignature;
    fixed_.fileVersionMS = static_cast<uint32_t>(v[0]) << 16 | v[1];
    fixed_.fileVersionLS = static_cast<uint32_t>(v[2]) << 16 | v[3];
    fixed_.productVersionMS = fixed_.fileVersionMS;
    fixed_.productVersionLS = fixed_.fileVersionLS;
    data_ = std::move(info);
    return fixed_.signature == kSignature;
}

std::string CModuleVersion::GetStringValue(const std::string& key) const {
    if (!data_) {
        return {};
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"ProductName", &data_->productName}, {"ProductVersion", &data_->productVersion},
        {"CompanyName", &data_->companyName}, {"LegalCopyright", &data_->legalCopyright},
        {"FileVersion", &data_->fileVersion}, {"FileDescription", &data_->fileDescription},
    };
    for (const auto& [name, value] : fields) {
        if (key == name) {
            return *value;
        }
    }
    return {};
}
