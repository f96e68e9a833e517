/*
 * Gathers the kernel's network protocol counters into a CounterSnapshot from /proc files and from
 * the interface list. Read clears the snapshot and then fills it in this order: snmp and snmp6
 * counters, socket counts from sockstat, interface and address counts, route counts and IPv6
 * settings. A source that cannot be read leaves its keys out. One string member, text_, receives
 * every file, so each parse must finish with it before the next read.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <set>
#include <string>

#include "platform/ProtocolStatistics.h"
#include "platform/linux/ProcText.h"
#include "platform/linux/SnmpText.h"

namespace platform {
namespace {

bool ReadWhole(const char* path, std::string& text) {
    return linux_impl::ReadWholeFile(path, text);
}

// Route tables can be long: their lines are counted as they arrive, never kept.
bool CountFileLines(const char* path, uint64_t& lines) {
    lines = 0;
    return linux_impl::ReadPieces(
        path, [&lines](std::string_view piece) { lines += linux_impl::CountLines(piece); });
}

class LinuxProtocolStatistics : public IProtocolStatistics {
public:
    void Read(CounterSnapshot& out) override {
        out.values.clear();
        out.icmp6TypesSparse = false;
        if (ReadWhole("/proc/net/snmp", text_)) {
            linux_impl::ParseSnmp(text_, out);
        }
        // Without IPv6 in the kernel the file is missing, and so are its counters.
        const bool ipv6 = ReadWhole("/proc/net/snmp6", text_);
        if (ipv6) {
            linux_impl::ParseSnmp6(text_, out);
            uint64_t messages = 0;
            // The flag follows whether Find reports Icmp6InMsgs among the counters just parsed
            // from snmp6.
            out.icmp6TypesSparse = out.Find("Icmp6InMsgs", messages);
        }
        ReadSockets(out);
        ReadInterfaces(out, ipv6);
        uint64_t lines = 0;
        if (CountFileLines("/proc/net/route", lines) && lines > 0) {
            // The file starts with a header line, so 5 lines give 4 routes; a file with no lines
            // sets nothing instead of wrapping below zero.
            out.values["IpNumRoutes"] = lines - 1;  // after the header line
        }
        if (ipv6 && CountFileLines("/proc/net/ipv6_route", lines)) {
            // No header line is subtracted here: every line counts as a route.
            out.values["Ip6NumRoutes"] = lines;
        }
        if (ipv6) {
            uint64_t value = 0;
            if (ReadNumber("/proc/sys/net/ipv6/conf/all/forwarding", value)) {
                // Only 1 maps to 1; any other value, such as 0, is stored as 2.
                out.values["Ip6Forwarding"] = value == 1 ? 1 : 2;
            }
            if (ReadNumber("/proc/sys/net/ipv6/conf/default/hop_limit", value)) {
                out.values["Ip6DefaultTTL"] = value;
            }
        }
    }

private:
    void ReadSockets(CounterSnapshot& out) {
        linux_impl::SocketCounts counts;
        if (ReadWhole("/proc/net/sockstat", text_)) {
            linux_impl::ParseSockstat(text_, counts);
        }
        if (ReadWhole("/proc/net/sockstat6", text_)) {
            linux_impl::ParseSockstat(text_, counts);
        }
        // One TCP table for both families, as the connections list shows it; the
        // TIME_WAIT count covers both already.
        if (counts.tcpRead) {
            // Example: TCP inuse 5, tw 2 and TCP6 inuse 3 give 10; without a TCP6 line in
            // sockstat6 its part counts as 0.
            out.values["TcpNumConns"] =
                counts.tcpInUse + counts.tcpTimeWait + (counts.tcp6Read ? counts.tcp6InUse : 0);
        }
        if (counts.udpRead) {
            out.values["UdpNumAddrs"] = counts.udpInUse;
        }
        if (counts.udp6Read) {
            out.values["Udp6NumAddrs"] = counts.udp6InUse;
        }
    }

    // Interfaces and addresses from the kernel's link and address tables.
    static void ReadInterfaces(CounterSnapshot& out, bool ipv6) {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            return;
        }
        uint64_t links = 0;
        uint64_t v4 = 0;
        uint64_t v6 = 0;
        std::set<std::string> v6Links;
        for (const ifaddrs* it = list; it; it = it->ifa_next) {
            // An entry may come without an address; it counts toward nothing.
            if (!it->ifa_addr) {
                continue;
            }
            switch (it->ifa_addr->sa_family) {
                case AF_PACKET:
                    ++links;
                    break;
                case AF_INET:
                    ++v4;
                    break;
                case AF_INET6:
                    ++v6;
                    // An address without an interface name counts under the empty name; the set
                    // keeps distinct names, so two addresses on one interface make one.
                    v6Links.insert(it->ifa_name ? it->ifa_name : "");
                    break;
                default:
                    break;
            }
        }
        ::freeifaddrs(list);
        out.values["IpNumIf"] = links;
        out.values["IpNumAddr"] = v4;
        if (ipv6) {
            out.values["Ip6NumIf"] = v6Links.size();
            out.values["Ip6NumAddr"] = v6;
        }
    }

    bool ReadNumber(const char* path, uint64_t& value) {
        if (!ReadWhole(path, text_)) {
            return false;
        }
        std::string_view text = text_;
        // Trailing line feeds and spaces are cut because ParseCounter accepts only the number
        // itself: "1\n" gives 1.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        return linux_impl::ParseCounter(text, value);
    }

    // Scratch text for every file read by this object; each read overwrites the previous contents.
    std::string text_;
};

}  // namespace

std::unique_ptr<IProtocolStatistics> CreateProtocolStatistics() {
    return std::make_unique<LinuxProtocolStatistics>();
}

}  // namespace platform
