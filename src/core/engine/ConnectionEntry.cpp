#include "core/engine/ConnectionEntry.h"

#include <cstring>

#include "core/engine/EntryIndex.h"

namespace {

uint64_t Word(const uint8_t* bytes) {
    uint64_t w = 0;
    std::memcpy(&w, bytes, sizeof(w));
    return w;
}

// The bytes IpAddress equality compares, folded into one word; the family is folded in
// too, so that an IPv4 address and an IPv6 one with the same first bytes differ.
uint64_t AddressWord(const IpAddress& a) {
    if (!a.IsV6()) {
        uint32_t four = 0;
        std::memcpy(&four, a.bytes.data(), sizeof(four));
        return four;
    }
    return MixBits(Word(a.bytes.data()) ^ 0x9e3779b97f4a7c15ULL) ^ Word(a.bytes.data() + 8) ^
           (uint64_t{1} << 63);
}

}  // namespace

size_t EndpointKey::Hash() const {
    // Whole words mixed at once: an IPv4 local address and both ports fill one word, so
    // keys that differ only in a port still differ in every bit of the result.
    const uint64_t ports = (uint64_t{localPort} << 16) | remotePort;
    uint64_t h = MixBits(AddressWord(localAddr) ^ (ports << 32));
    h = MixBits(h ^ AddressWord(remoteAddr) ^ 0x632be59bd9b4e019ULL);
    return static_cast<size_t>(h);
}

EndpointKey EndpointKey::Of(const platform::SocketRow& row, platform::TableKind kind) {
    using platform::TableKind;
    const bool v6 = kind == TableKind::Tcp6 || kind == TableKind::Udp6;
    const bool tcp = kind == TableKind::Tcp4 || kind == TableKind::Tcp6;
    EndpointKey key;
    key.localAddr = v6 ? IpAddress::V6(row.localAddr.data()) : IpAddress::V4(row.localAddr.data());
    key.localPort = row.localPort;
    if (tcp) {
        key.remoteAddr =
            v6 ? IpAddress::V6(row.remoteAddr.data()) : IpAddress::V4(row.remoteAddr.data());
        key.remotePort = row.remotePort;
    }
    // An endpoint has no remote side: 0.0.0.0:0 whatever its own family.
    return key;
}

ConnectionEntry ConnectionRowFrom(const platform::SocketRow& row, platform::TableKind kind) {
    using platform::TableKind;
    const bool tcp = kind == TableKind::Tcp4 || kind == TableKind::Tcp6;
    const EndpointKey key = EndpointKey::Of(row, kind);

    ConnectionEntry e;
    e.protocol = tcp ? ConnectionEntry::kTcp : ConnectionEntry::kUdp;
    e.localAddr = key.localAddr;
    e.localPort = key.localPort;
    e.remoteAddr = key.remoteAddr;
    e.remotePort = key.remotePort;
    e.state = tcp ? row.state : platform::kStateListen;
    e.pid = row.pid;
    e.inode = row.inode;
    e.cookie = row.cookie;
    e.cgroupId = row.cgroupId;
    e.netns = row.netns;
    e.traffic.counters = row.traffic;
    return e;
}

IpAddress RemoteAddressShown(const ConnectionEntry& entry) {
    if (entry.localAddr.IsV6() && !entry.remoteAddr.IsV6() && entry.remoteAddr.IsAny()) {
        return IpAddress::V6(IpAddress{}.bytes.data());
    }
    return entry.remoteAddr;
}
