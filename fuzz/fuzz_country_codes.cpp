/*
 * Loads the input as a country-code file and traps if any listed country has an empty code or no
 * name.
 */
#include "FuzzFile.h"
#include "core/resolve/CountryDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CountryDatabase db;
    db.LoadCountryCodes(FuzzFile(data, size));
    for (const auto& [code, name] : db.Countries()) {
        if (db.CountryName(code) == nullptr || code.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
