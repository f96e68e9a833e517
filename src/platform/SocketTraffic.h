#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// Which counters of a SocketTraffic the system gave; a counter whose bit is clear is
// unknown, never zero by default.
enum TrafficField : uint16_t {
    kTrafficSent = 1 << 0,          // bytesSent
    kTrafficReceived = 1 << 1,      // bytesReceived
    kTrafficSegments = 1 << 2,      // segmentsIn, segmentsOut
    kTrafficRtt = 1 << 3,           // rttUs, rttVarUs
    kTrafficRetransmits = 1 << 4,   // retransmits
    kTrafficDeliveryRate = 1 << 5,  // deliveryRate
    kTrafficCwnd = 1 << 6,          // cwnd
    kTrafficCongestion = 1 << 7,    // congestion
    kTrafficQueues = 1 << 8,        // receiveQueue, sendQueue
    kTrafficDrops = 1 << 9,         // drops
};

// The counters the system keeps for one socket, as one dump gave them. Byte counts are
// payload: what the application wrote and read, each byte once however often it went out.
// They belong to the socket and start at zero with it.
struct SocketTraffic {
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t deliveryRate = 0;  // bytes per second, the sender's own estimate
    uint32_t segmentsOut = 0;
    uint32_t segmentsIn = 0;
    uint32_t rttUs = 0;     // smoothed round-trip time
    uint32_t rttVarUs = 0;  // its mean deviation
    uint32_t retransmits = 0;
    uint32_t cwnd = 0;          // congestion window, in segments
    uint32_t receiveQueue = 0;  // bytes waiting to be read (TCP: unread; UDP: queued)
    uint32_t sendQueue = 0;     // bytes not yet sent or not yet acknowledged
    uint32_t drops = 0;         // datagrams the socket dropped
    uint16_t fields = 0;        // TrafficField bits
    uint8_t congestion = 0;     // CongestionNames id; 0 none

    bool Has(TrafficField f) const { return (fields & f) != 0; }
    bool operator==(const SocketTraffic&) const = default;
};

// The congestion control names seen so far, each kept once for the program's life, so a
// socket carries a one-byte id instead of its own copy of the text. Any thread.
class CongestionNames {
public:
    // The id of a name (at most 15 characters are kept); 0 for an empty name or once the
    // table is full.
    static uint8_t Intern(std::string_view name) {
        if (name.empty()) {
            return 0;
        }
        name = name.substr(0, kMaxLength);
        Table& t = Instance();
        std::lock_guard<std::mutex> lock(t.lock);
        for (uint8_t id = 1; id <= t.count; ++id) {
            if (t.names[id] == name) {
                return id;
            }
        }
        if (t.count + 1u >= t.names.size()) {
            return 0;
        }
        ++t.count;
        t.names[t.count] = std::string(name);
        return t.count;
    }
    // The name of an id; empty for 0 or an id never given.
    static std::string Name(uint8_t id) {
        Table& t = Instance();
        std::lock_guard<std::mutex> lock(t.lock);
        return id <= t.count ? t.names[id] : std::string();
    }

private:
    static constexpr size_t kMaxLength = 15;
    struct Table {
        std::mutex lock;
        std::array<std::string, 64> names;
        uint8_t count = 0;
    };
    static Table& Instance() {
        static Table table;
        return table;
    }
};

}  // namespace platform
