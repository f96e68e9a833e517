#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// The version facts the system keeps about a file: on Linux the metadata of the package
// that installed it.
struct FileVersionInfo {
    std::string productName;
    std::string productVersion;
    std::string fileVersion;
    std::string companyName;
    std::string fileDescription;
    std::string legalCopyright;
    std::array<uint16_t, 4> version{};  // numeric form of the version (major, minor, build, rev)
};

// Fills info and returns true when the system knows the file; false otherwise. The first
// call may read the system's package index (slow); later calls are cheap. Thread-safe.
bool ReadFileVersion(const std::string& path, FileVersionInfo& info);

}  // namespace platform
