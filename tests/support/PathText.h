#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/FilePaths.h"

// Path texts the program makes, checked as paths: the same file or folder as expected
// (Windows takes "/" and "\" alike, so the texts of one path may differ), and written the
// system's way, with its own separator throughout.

inline ::testing::AssertionResult WrittenWithSystemSeparators(const std::string& text) {
    if (platform::kPathSeparator != '/' && text.find('/') != std::string::npos) {
        return ::testing::AssertionFailure()
               << '"' << text << "\" has a '/' where the system writes '"
               << platform::kPathSeparator << "'";
    }
    return ::testing::AssertionSuccess();
}

// `actual` is the file `expected`.
inline ::testing::AssertionResult SameFile(const std::string& actual, const std::string& expected) {
    if (auto written = WrittenWithSystemSeparators(actual); !written) {
        return written;
    }
    if (platform::PathFromUtf8(actual) != platform::PathFromUtf8(expected)) {
        return ::testing::AssertionFailure()
               << '"' << actual << "\" is not the file \"" << expected << '"';
    }
    return ::testing::AssertionSuccess();
}

// `actual` is the folder `expected` and ends with the separator, ready for a file name.
inline ::testing::AssertionResult SameFolder(const std::string& actual,
                                             const std::string& expected) {
    if (actual.empty() || actual.back() != platform::kPathSeparator) {
        return ::testing::AssertionFailure()
               << '"' << actual << "\" does not end with '" << platform::kPathSeparator << "'";
    }
    if (auto written = WrittenWithSystemSeparators(actual); !written) {
        return written;
    }
    if (platform::PathFromUtf8(actual) != platform::PathFromUtf8(expected) / "") {
        return ::testing::AssertionFailure()
               << '"' << actual << "\" is not the folder \"" << expected << '"';
    }
    return ::testing::AssertionSuccess();
}
