#pragma once

// The sockets of a window test: a table source whose rows the test opens, changes and
// closes by hand, the way the system would list the test's own loopback sockets. The
// window reads snapshots off its GUI thread, so every call may run beside a snapshot taken
// on another thread.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ConnectionTables.h"

class FakeSockets : public platform::IConnectionTables {
public:
    // Where a socket is bound: 127.0.0.1, ::1, or an IPv6 socket that holds the IPv4
    // loopback address in its mapped form (::ffff:127.0.0.1, a dual-stack socket's view).
    enum Family { kV4, kV6, kV4Mapped };

    // A listener with one connection to it; ports in network order.
    struct Pair {
        uint16_t listenPort = 0;
        uint16_t clientPort = 0;
    };

    static constexpr uint32_t kKeepPid = 0;

    // The owner every socket of the test gets: the test's own process.
    static uint32_t Self() { return static_cast<uint32_t>(::getpid()); }

    // A listening TCP socket; its port (network order). `hostPort` 0: a port no other
    // socket of this source has.
    uint16_t Listen(Family family = kV4, uint16_t hostPort = 0) {
        std::lock_guard<std::mutex> lock(lock_);
        const uint16_t port = hostPort != 0 ? Net(hostPort) : FreshPort();
        Append(Tcp(family), Row(family, port, 0, platform::kStateListen));
        return port;
    }

    // A connection to the listener on `listenPort` (of `family`): the client end and the
    // server end, both ESTABLISHED. An IPv4 client of a dual-stack listener (kV4Mapped) is
    // an IPv4 socket; the server end holds the mapped addresses. The client's port.
    uint16_t ConnectTo(uint16_t listenPort, Family family = kV4) {
        std::lock_guard<std::mutex> lock(lock_);
        const uint16_t client = FreshPort();
        const Family clientFamily = family == kV4Mapped ? kV4 : family;
        Append(Tcp(clientFamily),
               Row(clientFamily, client, listenPort, platform::kStateEstablished));
        Append(Tcp(family), Row(family, listenPort, client, platform::kStateEstablished));
        return client;
    }

    Pair Connect(Family family = kV4) {
        Pair p;
        p.listenPort = Listen(family);
        p.clientPort = ConnectTo(p.listenPort, family);
        return p;
    }

    // An unconnected UDP socket; its port.
    uint16_t Udp(Family family = kV4) {
        std::lock_guard<std::mutex> lock(lock_);
        const uint16_t port = FreshPort();
        platform::SocketRow row = Row(family, port, 0, platform::kStateListen);
        row.remoteAddr = {};
        Append(family == kV4 ? platform::TableKind::Udp4 : platform::TableKind::Udp6, row);
        return port;
    }

    // The TCP socket with these ports (network order; remote 0 for a listener) moves to
    // `state`, with `pid` as its owner unless kKeepPid (kUnknownPid: an orphan, such as an
    // end in TIME_WAIT). False when there is no such socket.
    bool SetState(uint16_t localPort, uint16_t remotePort, int32_t state, uint32_t pid = kKeepPid) {
        std::lock_guard<std::mutex> lock(lock_);
        platform::SocketRow* row = Find(localPort, remotePort);
        if (row == nullptr) {
            return false;
        }
        row->state = state;
        if (pid != kKeepPid) {
            row->pid = pid;
        }
        if (state == platform::kStateTimeWait) {
            row->inode = 0;  // as the system lists a remain
        }
        return true;
    }

    // The TCP socket with these ports leaves the tables (a reset, or its listener closed).
    bool Close(uint16_t localPort, uint16_t remotePort) {
        std::lock_guard<std::mutex> lock(lock_);
        return Remove({platform::TableKind::Tcp4, platform::TableKind::Tcp6}, localPort,
                      remotePort);
    }

    bool CloseUdp(uint16_t port) {
        std::lock_guard<std::mutex> lock(lock_);
        return Remove({platform::TableKind::Udp4, platform::TableKind::Udp6}, port, 0);
    }

    // A source with one connection of this process (a listener and both ends), for a window
    // that needs no particular rows.
    static std::unique_ptr<FakeSockets> WithConnection() {
        auto sockets = std::make_unique<FakeSockets>();
        sockets->Connect();
        return sockets;
    }

    // The snapshots taken so far.
    int Snapshots() const {
        std::lock_guard<std::mutex> lock(lock_);
        return snapshots_;
    }

    void TakeSnapshot(platform::TableSnapshot& out) override {
        std::lock_guard<std::mutex> lock(lock_);
        ++snapshots_;
        out.tables = tables_;
        out.error = {};
        out.destroyed.clear();
        out.destroyedLost = 0;
    }
    bool OwnerPidsAvailable() const override { return true; }
    // Every socket the test opens is listed until it closes it: none opens and closes
    // unseen between two snapshots. A test can say otherwise, as tables without the
    // socket-destroy notices do.
    bool SeesShortConnections() const override { return seesShort_; }
    void SetSeesShortConnections(bool sees) { seesShort_ = sees; }

private:
    static uint16_t Net(uint16_t hostPort) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(hostPort >> 8),
                                  static_cast<uint8_t>(hostPort & 0xFF)};
        uint16_t net = 0;
        std::memcpy(&net, bytes, sizeof net);
        return net;
    }

    static platform::TableKind Tcp(Family family) {
        return family == kV4 ? platform::TableKind::Tcp4 : platform::TableKind::Tcp6;
    }

    static std::array<uint8_t, 16> Loopback(Family family) {
        switch (family) {
            case kV4:
                return {127, 0, 0, 1};
            case kV6:
                return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            case kV4Mapped:
                break;
        }
        return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    }

    uint16_t FreshPort() { return Net(nextPort_++); }

    platform::SocketRow Row(Family family, uint16_t localPort, uint16_t remotePort, int32_t state) {
        platform::SocketRow row;
        row.localAddr = Loopback(family);
        row.remoteAddr = remotePort != 0 ? Loopback(family) : std::array<uint8_t, 16>{};
        row.localPort = localPort;
        row.remotePort = remotePort;
        row.state = state;
        row.pid = Self();
        row.inode = nextInode_++;
        return row;
    }

    void Append(platform::TableKind kind, const platform::SocketRow& row) {
        tables_[static_cast<size_t>(kind)].push_back(row);
    }

    platform::SocketRow* Find(uint16_t localPort, uint16_t remotePort) {
        for (platform::TableKind kind : {platform::TableKind::Tcp4, platform::TableKind::Tcp6}) {
            for (platform::SocketRow& row : tables_[static_cast<size_t>(kind)]) {
                if (row.localPort == localPort && row.remotePort == remotePort) {
                    return &row;
                }
            }
        }
        return nullptr;
    }

    bool Remove(std::initializer_list<platform::TableKind> kinds, uint16_t localPort,
                uint16_t remotePort) {
        size_t removed = 0;
        for (platform::TableKind kind : kinds) {
            removed += std::erase_if(
                tables_[static_cast<size_t>(kind)], [&](const platform::SocketRow& row) {
                    return row.localPort == localPort && row.remotePort == remotePort;
                });
        }
        return removed > 0;
    }

    mutable std::mutex lock_;
    std::array<std::vector<platform::SocketRow>, 4> tables_;
    uint16_t nextPort_ = 40000;
    uint64_t nextInode_ = 1000;
    int snapshots_ = 0;
    std::atomic<bool> seesShort_{true};
};
