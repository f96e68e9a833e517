#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::linux_impl {

// Calls `take` with each piece of a file as it is read (files under /proc have no size
// to ask for); false when it cannot be opened or read.
bool ReadPieces(const char* path, const std::function<void(std::string_view)>& take);
// The whole file into `text`.
bool ReadWholeFile(const char* path, std::string& text);

// The next blank- or tab-separated field of `line`, which moves past it; empty at the end.
std::string_view NextField(std::string_view& line);

}  // namespace platform::linux_impl
