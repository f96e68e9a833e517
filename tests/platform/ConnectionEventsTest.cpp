// What the manager reports of real loopback connections that come and go faster than
// its refreshes: endpoints reused by a new socket, and connections that live and die
// between two refreshes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../support/LoopbackSockets.h"
#include "core/engine/ConnectionManager.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using namespace testing_loopback;
using platform::linux_impl::ConnectionTablesLinux;

// Every add and close of a TCP entry, with the entry's endpoints and socket.
class EventLog : public IConnectListener {
public:
    struct Event {
        bool added;
        EndpointKey key;
        uint64_t inode;
        uint32_t pid;
    };
    std::vector<Event> events;

    void OnConnectionAdded(ConnectionEntry& e) override { Note(true, e); }
    void OnConnectionChanged(ConnectionEntry&) override {}
    void OnConnectionClosed(ConnectionEntry& e) override { Note(false, e); }
    void OnRuleMatched(MonitorRule&, ConnectionEntry&) override {}
    void OnRulesChanged() override {}

    // "+" for each add and "-" for each close of the entries with this key, in order.
    std::string Of(const EndpointKey& key) const {
        std::string out;
        for (const Event& e : events) {
            if (e.key == key) {
                out += e.added ? '+' : '-';
            }
        }
        return out;
    }

private:
    void Note(bool added, const ConnectionEntry& e) {
        if (e.IsTcp()) {
            events.push_back({added, EndpointKey::Of(e), e.inode, e.pid});
        }
    }
};

uint64_t InodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// The key of the connection end that has these endpoints.
EndpointKey KeyOf(const Endpoint& local, const Endpoint& remote) {
    SocketRow row;
    row.localAddr = local.addr;
    row.localPort = local.port;
    row.remoteAddr = remote.addr;
    row.remotePort = remote.port;
    return EndpointKey::Of(row, TableKind::Tcp4);
}

void AbortOnClose(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
}

// A client socket bound to 127.0.0.1:port (network order) while other sockets hold it.
UniqueFd BoundClient(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_storage at = LoopbackAddress(AF_INET, port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&at), AddressLength(AF_INET)) != 0) {
        return UniqueFd();
    }
    return fd;
}

class ConnectionEvents : public ::testing::TestWithParam<ConnectionTablesLinux::Source> {
protected:
    ConnectionTablesLinux tables{GetParam()};
    ConnectionManager manager{tables};
    EventLog log;

    void SetUp() override {
        manager.SetShowUdp(false);
        manager.SetListener(&log);
    }
};

// Clients take their ports from a small fixed set and close with a reset (no TIME_WAIT),
// so each refresh finds every client port, and the server ends, on new sockets with the
// endpoints of the last refresh's.
TEST_P(ConnectionEvents, EndpointsReusedWithinARefreshAreNewConnections) {
    constexpr int kPorts = 4;
    constexpr int kRounds = 10;
    const UniqueFd listener = Listen(AF_INET);
    ASSERT_TRUE(listener.Valid());
    const Endpoint server = LocalOf(listener.Get());
    // Held for the whole test, so that no other socket is given these ports.
    std::vector<UniqueFd> holders;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kPorts; ++i) {
        holders.push_back(BoundClient(0));
        ASSERT_TRUE(holders.back().Valid());
        ports.push_back(LocalOf(holders.back().Get()).port);
    }
    manager.Refresh();

    std::map<uint64_t, std::string> expected;  // socket inode -> "+-"
    std::vector<EndpointKey> keys;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<UniqueFd> open;
        for (uint16_t port : ports) {
            UniqueFd client = BoundClient(port);
            ASSERT_TRUE(client.Valid());
            sockaddr_storage to = LoopbackAddress(AF_INET, server.port);
            ASSERT_EQ(
                ::connect(client.Get(), reinterpret_cast<sockaddr*>(&to), AddressLength(AF_INET)),
                0);
            UniqueFd accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            ASSERT_TRUE(accepted.Valid());
            for (const UniqueFd* end : {&client, &accepted}) {
                AbortOnClose(end->Get());
                expected[InodeOf(end->Get())] = "+-";
            }
            if (round == 0) {
                keys.push_back(KeyOf(LocalOf(client.Get()), server));
                keys.push_back(KeyOf(server, LocalOf(client.Get())));
            }
            open.push_back(std::move(client));
            open.push_back(std::move(accepted));
        }
        manager.Refresh();
    }  // the last round's sockets close here
    manager.Refresh();

    std::map<uint64_t, std::string> seen;
    for (const EventLog::Event& e : log.events) {
        if (std::find(keys.begin(), keys.end(), e.key) != keys.end()) {
            seen[e.inode] += e.added ? '+' : '-';
        }
    }
    // Every socket once added and once closed, and nothing else on these endpoints.
    EXPECT_EQ(seen, expected);
    for (const EndpointKey& key : keys) {
        EXPECT_EQ(log.Of(key), [] {
            std::string s;
            for (int i = 0; i < kRounds; ++i) {
                s += "+-";
            }
            return s;
        }());
    }
}

// A connection that opens and closes between two refreshes reaches the listener through
// the kernel's reports of destroyed sockets, where the rights allow reading them.
TEST(ShortConnections, AConnectionBetweenTwoRefreshesIsAddedAndClosed) {
    ConnectionTablesLinux tables;
    if (!tables.SeesShortConnections()) {
        GTEST_SKIP() << "no right to be told of destroyed sockets (CAP_NET_ADMIN)";
    }
    ConnectionManager manager{tables};
    manager.SetShowUdp(false);
    EventLog log;
    manager.SetListener(&log);
    const UniqueFd listener = Listen(AF_INET);
    ASSERT_TRUE(listener.Valid());
    const Endpoint server = LocalOf(listener.Get());

    // The client end of an aborted connection is reported without its remote port, and
    // that of a normal close stays in TIME_WAIT: the server end is the one to follow.
    for (bool clientAborts : {true, false}) {
        SCOPED_TRACE(clientAborts ? "client aborts" : "client closes");
        manager.Refresh();
        EndpointKey key;
        {
            UniqueFd client = ConnectTo(AF_INET, server);
            ASSERT_TRUE(client.Valid());
            UniqueFd accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            ASSERT_TRUE(accepted.Valid());
            key = KeyOf(server, LocalOf(client.Get()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (clientAborts) {
                AbortOnClose(client.Get());
            }
            client.Reset();
        }  // the server end closes
        // Its last packets may still be on their way at the next refresh.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            manager.Refresh();
        } while (log.Of(key).size() < 2 && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(log.Of(key), "+-");
        for (const EventLog::Event& e : log.events) {
            if (e.key == key) {
                EXPECT_EQ(e.pid, platform::kUnknownPid);  // its owner is not guessed
            }
        }
    }
}

std::string SourceName(const ::testing::TestParamInfo<ConnectionTablesLinux::Source>& info) {
    return info.param == ConnectionTablesLinux::Source::Netlink ? "Netlink" : "ProcNet";
}

INSTANTIATE_TEST_SUITE_P(Sources, ConnectionEvents,
                         ::testing::Values(ConnectionTablesLinux::Source::Netlink,
                                           ConnectionTablesLinux::Source::ProcFiles),
                         SourceName);

}  // namespace
