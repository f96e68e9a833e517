#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// One reading of the IP stack's protocol counters, by name. Names are the SNMP group
// followed by the field, as the kernel's tables spell them: "TcpInSegs", "IpForwarding",
// "IcmpInEchos" for IPv4 and "Ip6InReceives", "Udp6InDatagrams", "Icmp6InType128" for
// IPv6. Counts taken from other tables of the system carry names of the same form:
// "TcpNumConns", "UdpNumAddrs", "Udp6NumAddrs", "IpNumIf", "Ip6NumIf", "IpNumAddr",
// "Ip6NumAddr", "IpNumRoutes", "Ip6NumRoutes", "Ip6Forwarding" (1 on, 2 off, as IPv4's),
// "Ip6DefaultTTL".
//
// Every value is the counter's full 64 bits; a negative number in the table (the
// dynamic "TcpMaxConn" of -1) is kept as its two's complement. A name that is missing
// is a counter the system does not offer.
struct CounterSnapshot {
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, uint64_t, NameHash, std::equal_to<>> values;
    // The system lists the ICMPv6 per-type counters only for types seen at least once:
    // when true, a missing "Icmp6InType<n>" or "Icmp6OutType<n>" counts 0.
    bool icmp6TypesSparse = false;

    // The value of `name`, or false when the system does not offer it.
    bool Find(std::string_view name, uint64_t& value) const {
        const auto it = values.find(name);
        if (it == values.end()) {
            return false;
        }
        value = it->second;
        return true;
    }
};

// Reads the counters of the system's IP stack.
class IProtocolStatistics {
public:
    virtual ~IProtocolStatistics() = default;
    // Fills `out` with one reading (each source read once). Sources that cannot be
    // read leave their counters missing; never throws.
    virtual void Read(CounterSnapshot& out) = 0;
};

std::unique_ptr<IProtocolStatistics> CreateProtocolStatistics();

}  // namespace platform
