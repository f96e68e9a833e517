/*
 * Keeps one process-wide map from text number to string, filled from language files. The bytes are
 * read with a size limit, decoded to UTF-8 by their byte-order mark and split into entries
 * numbered by position from kFirstTextNumber. Apply writes these over the map, so a later load
 * overrides the numbers it has and leaves the rest. Text and TextReplacing only read the map.
 */
#include "core/lang/Translator.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/app/Utf8Text.h"
#include "platform/FilePaths.h"

namespace {

std::unordered_map<int, std::string>& Table() {
    // A function-local static is built on its first call, whatever the order of static
    // initialization.
    static std::unordered_map<int, std::string> table;
    return table;
}

// UTF-16LE bytes (after the byte-order mark) to UTF-8; lone surrogates become U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes, size_t start) {
    std::string out;
    out.reserve(bytes.size() / 2);
    size_t i = start;
    auto unit = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
    };
    // A trailing odd byte cannot form a unit and is ignored.
    while (i + 1 < bytes.size()) {
        uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                // For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // A high surrogate without a low one, or a lone low one, becomes U+FFFD; the unit after it
        // is then read on its own.
        if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// A language file is a few dozen kilobytes; anything far larger is no language file and
// is not read into memory.
constexpr std::uintmax_t kMaxLanguageFileSize = 4u << 20;

bool IsKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The raw bytes of a language file, or nothing when it is no regular file of a sane size
// or cannot be read.
std::optional<std::string> ReadLanguageBytes(const std::string& path) {
    // A folder (an empty file name in the settings gives the language folder itself) or a
    // device is no language file; opening one would succeed and load nothing, or block.
    std::error_code ec;
    const std::filesystem::path file = platform::PathFromUtf8(path);
    // is_regular_file follows symbolic links, so a link to a regular file is read; an error counts
    // as no file.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxLanguageFileSize) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a read failure counts here, because eof and the fail bit are expected after reading to
    // the end.
    if (in.bad()) {
        return std::nullopt;
    }
    return raw;
}

// The text of a language file's bytes: a byte-order mark selects UTF-16LE or UTF-8.
std::string DecodeLanguageBytes(std::string_view raw) {
    if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFF &&
        static_cast<uint8_t>(raw[1]) == 0xFE) {
        return Utf16LeToUtf8(std::string(raw), 2);
    }
    // Without a mark the bytes are taken as UTF-8 unchanged, with no validation.
    if (raw.starts_with("\xEF\xBB\xBF")) {
        return std::string(raw.substr(3));
    }
    return std::string(raw);
}

void Apply(const LanguageTexts& file) {
    auto& table = Table();
    int number = kFirstTextNumber;
    for (const std::string& text : file.texts) {
        // Numbers past the file's last text keep whatever an earlier load put there.
        table[number++] = text;
    }
}

}  // namespace

std::optional<std::string> ReadLanguageFileText(const std::string& path) {
    const std::optional<std::string> raw = ReadLanguageBytes(path);
    if (!raw) {
        return std::nullopt;
    }
    return DecodeLanguageBytes(*raw);
}

LanguageTexts ParseLanguageTexts(std::string_view raw) {
    const std::string content = DecodeLanguageBytes(raw);

    LanguageTexts file;
    size_t pos = 0;
    // The test pos <= size also reads a last line without a newline; lines without IDS_ or without
    // both quotes take no number.
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string_view line(content.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos = end + 1;

        const size_t key = line.find("IDS_");
        if (key == std::string_view::npos) {
            continue;
        }
        const size_t open = line.find('"', key);
        if (open == std::string_view::npos) {
            continue;
        }
        const size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) {
            continue;
        }
        if (file.texts.empty()) {
            constexpr std::string_view kNameKey = "IDS_LANGUAGE_NAME";
            const std::string_view rest = line.substr(key);
            // This is decided on the first entry only, and the key must end there:
            // IDS_LANGUAGE_NAMES does not count.
            file.named = rest.starts_with(kNameKey) && rest.size() > kNameKey.size() &&
                         !IsKeyCharacter(rest[kNameKey.size()]);
        }
        // The entry is the text between the first two quotes after the key, with no unescaping;
        // IDS_OK "OK" gives OK.
        file.texts.emplace_back(line.substr(open + 1, close - open - 1));
    }
    return file;
}

bool LoadLanguageFile(const std::string& path) {
    const std::optional<std::string> raw = ReadLanguageBytes(path);
    if (!raw) {
        return false;
    }
    Apply(ParseLanguageTexts(*raw));
    return true;
}

bool LoadCompleteLanguageFile(const std::string& path, int lastNeeded) {
    const std::optional<std::string> raw = ReadLanguageBytes(path);
    if (!raw) {
        return false;
    }
    const LanguageTexts file = ParseLanguageTexts(*raw);
    // With lastNeeded 909 the file needs 810 entries, and a lastNeeded below 100 still needs one.
    const auto needed = static_cast<size_t>(std::max(lastNeeded - kFirstTextNumber + 1, 1));
    if (!file.named || file.texts.size() < needed) {
        return false;
    }
    Apply(file);
    return true;
}

std::string Text(int n) {
    const auto& table = Table();
    const auto it = table.find(n);
    // A missing number gives the marker text rather than an empty string.
    return it == table.end() ? std::string("<LANG_ERROR>") : it->second;
}

std::string TextReplacing(int n, const std::string& token, const std::string& value) {
    std::string text = Text(n);
    // An empty token would be found at every position without ever advancing.
    if (token.empty()) {
        return text;
    }
    std::string out;
    size_t from = 0;
    // The search runs on the original text, not on out, so a value that contains the token is not
    // replaced again; "%1 of %1" with "3" gives "3 of 3".
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + token.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

void ClearLanguageTable() {
    Table().clear();
}
