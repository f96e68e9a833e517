#include "platform/linux/SocketCounters.h"

#include <cstring>
#include <string>
#include <string_view>

namespace platform::linux_impl {
namespace {

template <typename T>
bool Take(const uint8_t* info, size_t length, size_t offset, T& value) {
    if (length < offset + sizeof(T)) {
        return false;
    }
    std::memcpy(&value, info + offset, sizeof(T));
    return true;
}

// Two neighbouring u32 counters that only mean something together.
bool TakePair(const uint8_t* info, size_t length, size_t first, size_t second, uint32_t& a,
              uint32_t& b) {
    uint32_t x = 0;
    uint32_t y = 0;
    if (!Take(info, length, first, x) || !Take(info, length, second, y)) {
        return false;
    }
    a = x;
    b = y;
    return true;
}

}  // namespace

void ReadTcpInfo(const uint8_t* payload, size_t length, SocketTraffic& out) {
    using L = TcpInfoLayout;
    // Copy what fits, zero the rest: nothing below reads past the copy.
    uint8_t info[L::kKnownSize] = {};
    const size_t copied = length < sizeof(info) ? length : sizeof(info);
    if (copied > 0) {
        std::memcpy(info, payload, copied);
    }
    if (TakePair(info, copied, L::kRtt, L::kRttVar, out.rttUs, out.rttVarUs)) {
        out.fields |= kTrafficRtt;
    }
    if (Take(info, copied, L::kSndCwnd, out.cwnd)) {
        out.fields |= kTrafficCwnd;
    }
    if (Take(info, copied, L::kTotalRetrans, out.retransmits)) {
        out.fields |= kTrafficRetransmits;
    }
    if (Take(info, copied, L::kBytesReceived, out.bytesReceived)) {
        out.fields |= kTrafficReceived;
    }
    if (TakePair(info, copied, L::kSegsOut, L::kSegsIn, out.segmentsOut, out.segmentsIn)) {
        out.fields |= kTrafficSegments;
    }
    if (Take(info, copied, L::kDeliveryRate, out.deliveryRate)) {
        out.fields |= kTrafficDeliveryRate;
    }
    // Bytes sent counts a retransmitted byte each time it went out; the application
    // wrote it once.
    uint64_t sent = 0;
    uint64_t retrans = 0;
    if (Take(info, copied, L::kBytesSent, sent) && Take(info, copied, L::kBytesRetrans, retrans)) {
        out.bytesSent = sent >= retrans ? sent - retrans : 0;
        out.fields |= kTrafficSent;
    }
}

void ReadSkMemInfo(const uint8_t* payload, size_t length, SocketTraffic& out) {
    constexpr size_t kDropsIndex = 8;  // SK_MEMINFO_DROPS
    uint32_t drops = 0;
    if (Take(payload, length, kDropsIndex * sizeof(uint32_t), drops)) {
        out.drops = drops;
        out.fields |= kTrafficDrops;
    }
}

void ReadCongestion(const uint8_t* payload, size_t length, SocketTraffic& out) {
    const auto* text = reinterpret_cast<const char*>(payload);
    size_t n = 0;
    while (n < length && text[n] != '\0') {
        ++n;
    }
    // Nearly every socket names the same one or two: only a change asks the shared table.
    thread_local std::string lastName;
    thread_local uint8_t lastId = 0;
    const std::string_view name(text, n);
    if (name != lastName) {
        lastId = CongestionNames::Intern(name);
        lastName = name;
    }
    out.congestion = lastId;
    if (out.congestion != 0) {
        out.fields |= kTrafficCongestion;
    }
}

}  // namespace platform::linux_impl
