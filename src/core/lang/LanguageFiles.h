#pragma once

#include <optional>
#include <string>
#include <vector>

// One language file of the language folder as the language page lists it.
struct LanguageFileEntry {
    std::string fileName;  // name with extension, without folder
    std::string text;      // title, or title " - " display name
};

// The display name of a language file: the first quoted text after "IDS_LANGUAGE_NAME" on
// the first line (of at most the first 100) that holds the key. Nothing when the file
// cannot be read, the key is not among those lines, or its quotes are incomplete.
std::optional<std::string> ReadLanguageDisplayName(const std::string& path);

// Every regular "*.rc" file of the folder, in the order the folder returns them.
std::vector<LanguageFileEntry> ListLanguageFiles(const std::string& folder);
