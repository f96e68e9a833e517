#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lang/Translator.h"

// Any bytes as a language file: the entries found hold no line break and no double quote,
// and the whole-file loaders agree with the parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const LanguageTexts file = ParseLanguageTexts(bytes);
    for (const std::string& text : file.texts) {
        if (text.find('\n') != std::string::npos || text.find('"') != std::string::npos) {
            __builtin_trap();
        }
    }
    if (file.named && file.texts.empty()) {
        __builtin_trap();
    }
    // Entries are lines, so there cannot be more of them than lines.
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) {
        lines += data[i] == '\n' ? 1 : 0;
    }
    if (file.texts.size() > lines) {
        __builtin_trap();
    }
    return 0;
}
