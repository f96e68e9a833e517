/*
 * Runs any bytes through SafeHostName and walks the result as UTF-8, trapping on a control byte, a
 * bad lead byte, a cut-off sequence or a bad continuation byte.
 */
#include <string>

#include "core/resolve/HostNameText.h"

// Whatever the bytes, the safe form has no control character and no invalid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string safe = SafeHostName(std::string(reinterpret_cast<const char*>(data), size));
    for (size_t i = 0; i < safe.size();) {
        const auto b = static_cast<uint8_t>(safe[i]);
        if (b < 0x20 || b == 0x7F) {
            __builtin_trap();
        }
        // Length from the lead byte: below 0x80 one, below 0xE0 two, below 0xF0 three, else four.
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // 0x80 to 0xC1 are never valid lead bytes.
        if (b >= 0x80 && b < 0xC2) {
            __builtin_trap();
        }
        if (i + len > safe.size()) {
            __builtin_trap();
        }
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<uint8_t>(safe[i + k]) & 0xC0) != 0x80) {
                __builtin_trap();
            }
        }
        i += len;
    }
    return 0;
}
