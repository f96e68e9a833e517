#pragma once

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace testing_support {

// Windows keeps its pipes out of the file system: there a path never names a FIFO, and the
// cases that open one have nothing to test.
#ifdef _WIN32
inline constexpr bool kFileSystemHasFifos = false;
#else
inline constexpr bool kFileSystemHasFifos = true;
#endif

// Creates a FIFO at `path`; false where the file system has none or it fails.
inline bool MakeFifo(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

}  // namespace testing_support
