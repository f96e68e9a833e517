// ParseAddress accepts exactly the texts the system's own numeric parser accepts
// (zones aside, which that parser does not read), with the same bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/engine/EndpointText.h"

namespace {

struct SystemResult {
    bool ok = false;
    IpAddress address;
};

SystemResult SystemParse(const std::string& text) {
    SystemResult r;
    uint8_t bytes[16] = {};
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        r.ok = true;
        r.address = IpAddress::V4(bytes);
    } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        r.ok = true;
        r.address = IpAddress::V6(bytes);
    }
    return r;
}

void Compare(const std::string& text) {
    const SystemResult expected = SystemParse(text);
    IpAddress ours;
    const bool ok = ParseAddress(text, ours);
    ASSERT_EQ(ok, expected.ok) << "'" << text << "'";
    if (ok) {
        ASSERT_EQ(ours, expected.address) << "'" << text << "'";
        ASSERT_EQ(ours.IsV6(), expected.address.IsV6()) << "'" << text << "'";
    }
}

TEST(ParseAddressSystem, AgreesWithInetPtonOnRandomTexts) {
    std::mt19937 random(20261213);
    // Pieces that make near-addresses far more often than single characters would.
    const std::string pieces[] = {"0", "1", "00", "255", "256",     "ffff", "FfFf", "12345", "a",
                                  "g", ":", "::", ".",   "1.2.3.4", "10",   "0x1",  " ",     "-"};
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            text += pieces[random() % std::size(pieces)];
        }
        Compare(text);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(ParseAddressSystem, AgreesOnEveryWrittenAddressForm) {
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        uint8_t bytes[16];
        for (auto& b : bytes) {
            // Mostly zeros, so that runs of zero groups of every length occur.
            b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : 0;
        }
        const IpAddress v6 = IpAddress::V6(bytes);
        const std::string text = AddressText(v6);
        Compare(text);
        char system[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, bytes, system, sizeof system), nullptr);
        Compare(system);  // the system's own form (with dotted tails) reads back too
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
