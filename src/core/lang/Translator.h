#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The process-wide table of user-interface texts, numbered from 100 in file order.
// Filled once at start-up, read-only afterwards.

// The number of a file's first entry.
inline constexpr int kFirstTextNumber = 100;
// The last text number the program asks for: the default language file must reach it.
// Raise it when texts are added at the end of the default file.
inline constexpr int kLastTextNumber = 909;

// The entries of a language file's bytes, as the loaders read them.
struct LanguageTexts {
    std::vector<std::string> texts;  // texts[i] has number kFirstTextNumber + i
    bool named = false;              // the first entry is the IDS_LANGUAGE_NAME entry
};
LanguageTexts ParseLanguageTexts(std::string_view bytes);

// The content of a language file as UTF-8 (a byte-order mark selects UTF-8 or UTF-16LE);
// nothing when it is no regular file of a sane size or cannot be read.
std::optional<std::string> ReadLanguageFileText(const std::string& path);

// Reads a language file over the table; false (table unchanged) when it cannot be opened,
// is no regular file, or is far too large to be one.
bool LoadLanguageFile(const std::string& path);
// Like LoadLanguageFile, but only a file that really is a language file is read: its
// first entry names the language and it holds every text up to lastNeeded. Anything
// else (empty, garbage, cut short) counts as missing: false, table unchanged.
bool LoadCompleteLanguageFile(const std::string& path, int lastNeeded);

// The text with number n, or "<LANG_ERROR>".
std::string Text(int n);

// Text(n) with every occurrence of token replaced by value.
std::string TextReplacing(int n, const std::string& token, const std::string& value);

// Empties the table (tests and a fresh start-up only).
void ClearLanguageTable();
