#pragma once

#include <optional>
#include <string>

// The process-wide table of user-interface texts, numbered from 100 in file order.
// Filled once at start-up, read-only afterwards.

// The content of a language file as UTF-8 (a byte-order mark selects UTF-8 or UTF-16LE);
// nothing when it is no regular file or cannot be read.
std::optional<std::string> ReadLanguageFileText(const std::string& path);

// Reads a language file over the table; false (table unchanged) when it cannot be opened.
bool LoadLanguageFile(const std::string& path);

// The text with number n, or "<LANG_ERROR>".
std::string Text(int n);

// Text(n) with every occurrence of token replaced by value.
std::string TextReplacing(int n, const std::string& token, const std::string& value);

// Empties the table (tests and a fresh start-up only).
void ClearLanguageTable();
