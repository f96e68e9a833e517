// A lookup table file as the loader maps it: whatever the bytes, attaching either refuses
// them or gives a table whose every lookup stays inside it and answers "" or two letters.
#include <cstring>
#include <vector>

#include "core/resolve/CountryTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    for (int family : {4, 6}) {
        CountryTable table;
        if (!table.Attach(image, family)) {
            continue;
        }
        uint64_t probe = 0x9E3779B97F4A7C15ULL;
        for (int i = 0; i < 64; ++i) {
            probe = probe * 6364136223846793005ULL + 1442695040888963407ULL;
            const uint16_t code = family == 4 ? table.Find(static_cast<uint32_t>(probe >> 32))
                                              : table.Find(probe, ~probe);
            const size_t length = CountryTable::CodeText(code).size();
            if (length != 0 && length != 2) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
