/*
 * Formats traffic values as text and gives each traffic column of an entry a sort number and a
 * text. TrafficColumnText first asks TrafficColumnValue whether the value exists and only then
 * formats it, so the number and the text always agree on which cells show the dash.
 */
#include "core/engine/TrafficText.h"

#include <cstdio>
#include <iterator>

namespace {

std::string Scaled(double value, const char* suffix) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Divides by 1024 until the value is below 1024 or the last unit is reached: 1536 gives 1.5
    // KiB, 1023 stays 1023 B, and anything past TiB stays in TiB with a larger number.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    // Plain bytes show no decimals; every scaled unit shows one.
    if (unit == 0) {
        std::snprintf(text, sizeof(text), "%.0f %s%s", value, kUnits[unit], suffix);
    } else {
        std::snprintf(text, sizeof(text), "%.1f %s%s", value, kUnits[unit], suffix);
    }
    return text;
}

}  // namespace

const std::string& UnknownTrafficText() {
    static const std::string text = "\u2014";
    return text;
}

bool MayOccurInTrafficText(std::string_view utf8) {
    // Every character the texts above are written with: digits, the point, the blank, the
    // units, "/s", "ms", and the dash's UTF-8 bytes.
    static constexpr std::string_view kAlphabet = "0123456789. BKMGTi/sm\xE2\x80\x94";
    // Tested byte by byte, so an empty string passes, and so does any mix of the dash's three
    // bytes, even out of order.
    return utf8.find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string ByteCountText(uint64_t bytes) {
    return Scaled(static_cast<double>(bytes), "");
}

std::string RateText(double bytesPerSecond) {
    // A negative rate is shown as 0 B/s.
    return Scaled(bytesPerSecond < 0 ? 0 : bytesPerSecond, "/s");
}

std::string RttText(uint32_t microseconds) {
    char text[32];
    // 1500 microseconds gives 1.50 ms.
    std::snprintf(text, sizeof(text), "%.2f ms", microseconds / 1000.0);
    return text;
}

// -1 marks a missing value; every real value is zero or more, so rows without it sort below all
// others.
double TrafficColumnValue(const ConnectionTraffic& t, TrafficColumn column) {
    using namespace platform;
    switch (column) {
        case TrafficColumn::kSent:
            return t.Has(kTrafficSent) ? static_cast<double>(t.counters.bytesSent) : -1;
        case TrafficColumn::kReceived:
            return t.Has(kTrafficReceived) ? static_cast<double>(t.counters.bytesReceived) : -1;
        case TrafficColumn::kSendRate:
            return t.RatesKnown() ? static_cast<double>(t.sendRate) : -1;
        case TrafficColumn::kReceiveRate:
            return t.RatesKnown() ? static_cast<double>(t.receiveRate) : -1;
        case TrafficColumn::kRtt:
            return t.Has(kTrafficRtt) ? static_cast<double>(t.counters.rttUs) : -1;
        case TrafficColumn::kRetransmits:
            return t.Has(kTrafficRetransmits) ? static_cast<double>(t.counters.retransmits) : -1;
    }
    // Reached only for a value outside the enumerators.
    return -1;
}

std::string TrafficColumnText(const ConnectionTraffic& t, TrafficColumn column) {
    const double value = TrafficColumnValue(t, column);
    if (value < 0) {
        return UnknownTrafficText();
    }
    // The texts are written from the counters themselves; the double only decided that a value
    // exists.
    switch (column) {
        case TrafficColumn::kSent:
            return ByteCountText(t.counters.bytesSent);
        case TrafficColumn::kReceived:
            return ByteCountText(t.counters.bytesReceived);
        case TrafficColumn::kSendRate:
        case TrafficColumn::kReceiveRate:
            return RateText(value);
        case TrafficColumn::kRtt:
            return RttText(t.counters.rttUs);
        case TrafficColumn::kRetransmits:
            return std::to_string(t.counters.retransmits);
    }
    return UnknownTrafficText();
}
