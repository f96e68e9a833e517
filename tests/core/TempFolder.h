#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/FilePaths.h"

// A fresh folder below the system's temporary folder, removed with everything in it. Path
// texts are UTF-8, as everywhere in the program.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("rv-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself, or a path below it; folder texts end without "/".
    std::string Path(const std::string& below = "") const {
        return platform::Utf8FromPath(below.empty() ? path : path / platform::PathFromUtf8(below));
    }

    // The same as a path the file system functions take.
    std::filesystem::path At(const std::string& below = "") const {
        return platform::PathFromUtf8(Path(below));
    }

    // Writes bytes to a file below the folder (creating folders) and returns its path.
    std::string Write(const std::string& below, const std::string& bytes) const {
        const auto file = path / platform::PathFromUtf8(below);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return platform::Utf8FromPath(file);
    }

    static std::string Read(const std::string& file) {
        std::ifstream in(platform::PathFromUtf8(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path;
};
