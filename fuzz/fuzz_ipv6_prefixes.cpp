/*
 * Loads the input as an IPv6 prefix file, then probes addresses taken from the input.
 */
#include "FuzzFile.h"
#include "core/resolve/CountryDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return LoadAndProbe<CountryDatabase>(
        data, size,
        [](CountryDatabase& db, const std::string& path) { db.LoadIpv6Prefixes(path); });
}
