// Compares the whole socket tables, with owners, against what `ss -tuanpH` prints.
//
// The machine is shared, so sockets may come and go between our read and ss's. Each round
// takes a snapshot, runs ss, and takes a second snapshot: every socket present with the
// same owner in both snapshots must appear in ss's output with that owner among ss's, and
// every socket ss prints must be in one of the two snapshots. A round that does not match
// is retried a few times before the test fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../support/LoopbackSockets.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using namespace testing_loopback;
using platform::kUnknownPid;

using Owners = std::map<std::string, std::set<uint32_t>>;  // socket key -> holders

std::string AddressKey(bool ipv6, const uint8_t* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof(text));
    return text;
}

std::string Key(bool tcp, bool ipv6, const uint8_t* local, uint16_t localPort,
                const uint8_t* remote, uint16_t remotePort, int32_t state) {
    std::string key = std::string(tcp ? "tcp " : "udp ") + AddressKey(ipv6, local) + " " +
                      std::to_string(ntohs(localPort));
    if (tcp) {
        key += " " + AddressKey(ipv6, remote) + " " + std::to_string(ntohs(remotePort)) + " " +
               std::to_string(state);
    }
    return key;
}

Owners FromSnapshot(const TableSnapshot& snap) {
    Owners owners;
    for (TableKind kind : {TableKind::Tcp4, TableKind::Tcp6, TableKind::Udp4, TableKind::Udp6}) {
        const bool tcp = kind == TableKind::Tcp4 || kind == TableKind::Tcp6;
        const bool ipv6 = kind == TableKind::Tcp6 || kind == TableKind::Udp6;
        for (const SocketRow& row : snap[kind]) {
            auto& set = owners[Key(tcp, ipv6, row.localAddr.data(), row.localPort,
                                   row.remoteAddr.data(), row.remotePort, row.state)];
            if (row.pid != kUnknownPid) {
                set.insert(row.pid);
            }
        }
    }
    return owners;
}

// "127.0.0.1:80", "[::1]:80", "*:68", "127.0.0.53%lo:53" -> family, bytes, port.
bool ParseSsEndpoint(const std::string& text, bool& ipv6, uint8_t* bytes, uint16_t& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    port = portText == "*" ? 0 : htons(static_cast<uint16_t>(std::stoul(portText)));
    if (const size_t percent = host.find('%'); percent != std::string::npos) {
        host.erase(percent);
    }
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    std::memset(bytes, 0, 16);
    if (host == "*") {
        ipv6 = true;  // a dual-stack IPv6 socket bound to any address
        return true;
    }
    ipv6 = host.find(':') != std::string::npos;
    return ::inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) == 1;
}

int32_t StateFromSs(const std::string& name) {
    static const std::map<std::string, int32_t> kStates = {
        {"ESTAB", platform::kStateEstablished},   {"SYN-SENT", platform::kStateSynSent},
        {"SYN-RECV", platform::kStateSynRcvd},    {"FIN-WAIT-1", platform::kStateFinWait1},
        {"FIN-WAIT-2", platform::kStateFinWait2}, {"TIME-WAIT", platform::kStateTimeWait},
        {"UNCONN", platform::kStateClosed},       {"CLOSE-WAIT", platform::kStateCloseWait},
        {"LAST-ACK", platform::kStateLastAck},    {"LISTEN", platform::kStateListen},
        {"CLOSING", platform::kStateClosing},
    };
    auto it = kStates.find(name);
    return it == kStates.end() ? -1 : it->second;
}

bool RunSs(Owners& owners, std::string& failure) {
    FILE* pipe = ::popen("ss -tuanpH 2>/dev/null", "r");
    if (pipe == nullptr) {
        failure = "cannot run ss";
        return false;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream in(line);
        std::string netid, state, recvQ, sendQ, local, peer, process;
        in >> netid >> state >> recvQ >> sendQ >> local >> peer;
        std::getline(in, process);
        bool ipv6 = false, peerV6 = false;
        uint8_t localBytes[16], peerBytes[16];
        uint16_t localPort = 0, peerPort = 0;
        if (!ParseSsEndpoint(local, ipv6, localBytes, localPort) ||
            !ParseSsEndpoint(peer, peerV6, peerBytes, peerPort)) {
            failure = std::string("unparsed ss line: ") + line;
            ::pclose(pipe);
            return false;
        }
        auto& set = owners[Key(netid == "tcp", ipv6, localBytes, localPort, peerBytes, peerPort,
                               StateFromSs(state))];
        for (size_t at = process.find("pid="); at != std::string::npos;
             at = process.find("pid=", at + 4)) {
            set.insert(static_cast<uint32_t>(std::stoul(process.substr(at + 4))));
        }
    }
    return ::pclose(pipe) == 0;
}

// Empty when the round matches, else what differs.
std::string CompareRound(platform::IConnectionTables& tables) {
    TableSnapshot snap;
    tables.TakeSnapshot(snap);
    const Owners before = FromSnapshot(snap);
    Owners ss;
    std::string failure;
    if (!RunSs(ss, failure)) {
        return failure.empty() ? "ss failed" : failure;
    }
    tables.TakeSnapshot(snap);
    const Owners after = FromSnapshot(snap);

    std::ostringstream diff;
    for (const auto& [key, pids] : before) {
        auto again = after.find(key);
        if (again == after.end() || again->second != pids) {
            continue;  // changed between our two reads
        }
        auto listed = ss.find(key);
        if (listed == ss.end()) {
            diff << "missing from ss: " << key << "\n";
        } else if (pids.empty() != listed->second.empty() ||
                   (!pids.empty() && !listed->second.contains(*pids.begin()))) {
            diff << "owner differs: " << key << " ours " << (pids.empty() ? 0 : *pids.begin())
                 << " ss " << (listed->second.empty() ? 0 : *listed->second.begin()) << "\n";
        }
    }
    for (const auto& [key, pids] : ss) {
        if (!before.contains(key) && !after.contains(key)) {
            diff << "only in ss: " << key << "\n";
        }
    }
    return diff.str();
}

TEST(SsComparison, EverySocketAndOwnerMatchesWhatSsPrints) {
    // A few sockets of every kind, and one held by a child process.
    Pair v4 = Connect(AF_INET), v6 = Connect(AF_INET6);
    UniqueFd udp4 = UdpSocket(AF_INET, false), udp6 = UdpSocket(AF_INET6, true);
    ChildProcess child([](int toParent) {
        UniqueFd l = Listen(AF_INET6);
        const char ready = 1;
        ::write(toParent, &ready, 1);
        (void)l.Release();
    });
    char ready = 0;
    ASSERT_TRUE(child.Read(&ready, 1));

    auto tables = platform::CreateConnectionTables();
    std::string diff;
    for (int round = 0; round < 5; ++round) {
        diff = CompareRound(*tables);
        if (diff.empty()) {
            break;
        }
    }
    EXPECT_EQ(diff, "");
}

}  // namespace
