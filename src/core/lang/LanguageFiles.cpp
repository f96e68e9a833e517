/*
 * Lists the language folder's files for the language page, reading each one only to find its
 * display name, which is shown next to the file's stem.
 */
#include "core/lang/LanguageFiles.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/lang/Translator.h"
#include "platform/FilePaths.h"

std::optional<std::string> ReadLanguageDisplayName(const std::string& path) {
    // The whole file is read and decoded, so it has the same size limit and byte-order handling as
    // the loader.
    const std::optional<std::string> content = ReadLanguageFileText(path);
    if (!content) {
        return std::nullopt;
    }
    constexpr std::string_view kKey = "IDS_LANGUAGE_NAME";
    const std::string_view text(*content);
    size_t pos = 0;
    // The test pos <= size also visits a last line without a newline; pos then passes the end and
    // the loop stops.
    for (int line = 0; line < 100 && pos <= text.size(); ++line) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view current = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t key = current.find(kKey);
        if (key == std::string_view::npos) {
            continue;
        }
        // The first line that holds the key decides: incomplete quotes there give nothing, and
        // later lines are not tried.
        const size_t open = current.find('"', key + kKey.size());
        if (open == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t close = current.find('"', open + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(current.substr(open + 1, close - open - 1));
    }
    return std::nullopt;
}

std::vector<LanguageFileEntry> ListLanguageFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<LanguageFileEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(platform::PathFromUtf8(folder), ec);
    // An unreadable folder gives an empty list, and an error while iterating keeps the entries
    // found so far.
    if (ec) {
        return entries;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& path = it->path();
        std::error_code typeError;
        if (path.extension() != ".rc" || !it->is_regular_file(typeError)) {
            continue;
        }
        LanguageFileEntry entry;
        entry.fileName = platform::Utf8FromPath(path.filename());
        entry.text = platform::Utf8FromPath(path.stem());
        if (const auto name = ReadLanguageDisplayName(platform::Utf8FromPath(path))) {
            // For example, "German.rc" whose name entry reads "Deutsch" becomes "German -
            // Deutsch"; a file without a name is listed as just "German".
            entry.text += " - " + *name;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
