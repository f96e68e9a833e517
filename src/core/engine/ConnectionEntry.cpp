#include "core/engine/ConnectionEntry.h"

size_t EndpointKey::Hash() const {
    size_t h = localAddr.Hash();
    // Boost-style mixing keeps keys that differ only in one port well apart.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(localPort);
    mix(remoteAddr.Hash());
    mix(remotePort);
    return h;
}

ConnectionEntry ConnectionRowFrom(const platform::SocketRow& row, platform::TableKind kind) {
    using platform::TableKind;
    const bool v6 = kind == TableKind::Tcp6 || kind == TableKind::Udp6;
    const bool tcp = kind == TableKind::Tcp4 || kind == TableKind::Tcp6;

    ConnectionEntry e;
    e.protocol = tcp ? ConnectionEntry::kTcp : ConnectionEntry::kUdp;
    e.localAddr = v6 ? IpAddress::V6(row.localAddr.data()) : IpAddress::V4(row.localAddr.data());
    e.localPort = row.localPort;
    if (tcp) {
        e.remoteAddr =
            v6 ? IpAddress::V6(row.remoteAddr.data()) : IpAddress::V4(row.remoteAddr.data());
        e.remotePort = row.remotePort;
        e.state = row.state;
    } else {
        // An endpoint has no remote side: 0.0.0.0:0 whatever its own family.
        e.state = platform::kStateListen;
    }
    e.pid = row.pid;
    return e;
}
