#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/engine/IpAddress.h"

// The loaders read files, so each input is written to a file of this process first.
inline const std::string& FuzzFile(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/rv-fuzz-" + std::to_string(::getpid()) + ".dat";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Addresses taken from the input itself, so lookups walk the paths the input built.
template <typename Fn>
void ForProbeAddresses(const uint8_t* data, size_t size, Fn fn) {
    for (size_t at = 0; at + 16 <= size && at < 16 * 64; at += 13) {
        fn(IpAddress::V4(data + at));
        fn(IpAddress::V6(data + at));
    }
    uint8_t sixToFour[16] = {0x20, 0x02};
    for (size_t i = 2; i < 6 && i - 2 < size; ++i) {
        sixToFour[i] = data[i - 2];
    }
    fn(IpAddress::V6(sixToFour));
}

// Loads the input with one loader of a fresh database, then looks up addresses taken
// from the input; any answer longer than a code is a fault.
template <typename Db, typename Load>
int LoadAndProbe(const uint8_t* data, size_t size, Load load) {
    Db db;
    load(db, FuzzFile(data, size));
    ForProbeAddresses(data, size, [&](const IpAddress& a) {
        if (db.CountryCode(a).size() > 2) {
            __builtin_trap();
        }
    });
    return 0;
}
