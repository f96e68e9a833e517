#include "platform/ConnectionCloser.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/LoopbackSockets.h"

namespace {

using namespace testing_loopback;
using platform::CloseResult;

CloseResult CloseClientEnd(platform::IConnectionCloser& closer, int family, const Pair& p) {
    const Endpoint local = LocalOf(p.client.Get());
    const Endpoint remote = PeerOf(p.client.Get());
    return closer.CloseTcp(family == AF_INET6, local.addr, local.port, remote.addr, remote.port, 0);
}

// Whether the listener still takes a new connection.
bool StillListens(int family, const UniqueFd& listener) {
    UniqueFd client = ConnectTo(family, LocalOf(listener.Get()));
    UniqueFd server(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    return client.Valid() && server.Valid();
}

// Whether the pair still carries a byte from the client to the server.
bool StillCarries(const Pair& p) {
    char byte = 0;
    return ::send(p.client.Get(), "k", 1, MSG_NOSIGNAL) == 1 &&
           ::recv(p.server.Get(), &byte, 1, 0) == 1 && byte == 'k';
}

TEST(ConnectionCloser, ClosingResetsThePeerAndRemovesTheConnection) {
    auto closer = platform::CreateConnectionCloser();
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        ASSERT_TRUE(p.server.Valid());
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());

        const CloseResult result = CloseClientEnd(*closer, family, p);
        if (result == CloseResult::NotSupported) {
            GTEST_SKIP() << "this kernel cannot destroy sockets (CONFIG_INET_DIAG_DESTROY)";
        }
        ASSERT_EQ(result, CloseResult::Closed) << platform::CloseResultName(result);

        char byte = 0;
        errno = 0;
        EXPECT_EQ(::recv(p.server.Get(), &byte, 1, 0), -1);
        EXPECT_EQ(errno, ECONNRESET);
        errno = 0;
        EXPECT_EQ(::recv(p.client.Get(), &byte, 1, 0), -1);
        EXPECT_EQ(errno, ECONNABORTED);

        auto tables = platform::CreateConnectionTables();
        TableSnapshot snap;
        tables->TakeSnapshot(snap);
        EXPECT_FALSE(FindRow(snap, TcpTable(family), client, &server));
        EXPECT_FALSE(FindRow(snap, TcpTable(family), server, &client));

        // Gone now: a second request finds nothing.
        EXPECT_EQ(CloseClientEnd(*closer, family, p), CloseResult::NotFound);
    }
}

TEST(ConnectionCloser, WithoutTheRightNothingChanges) {
    Pair p = Connect(AF_INET);
    ASSERT_TRUE(p.server.Valid());
    const Endpoint local = LocalOf(p.client.Get());
    const Endpoint remote = PeerOf(p.client.Get());
    // A child that gives up root (and with it CAP_NET_ADMIN) tries to close.
    ChildProcess child([&](int toParent) {
        char result = 'x';
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            auto closer = platform::CreateConnectionCloser();
            result = static_cast<char>(
                closer->CloseTcp(false, local.addr, local.port, remote.addr, remote.port, 0));
        }
        ::write(toParent, &result, 1);
    });
    char result = 0;
    ASSERT_TRUE(child.Read(&result, 1));
    ASSERT_NE(result, 'x') << "could not drop privileges";
    EXPECT_EQ(static_cast<CloseResult>(result), CloseResult::NotPermitted);

    // The connection still carries data.
    ASSERT_EQ(::send(p.client.Get(), "k", 1, 0), 1);
    char byte = 0;
    EXPECT_EQ(::recv(p.server.Get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'k');
}

// The kernel's lookup by endpoints alone falls back to the listener of the local port. A
// close names exactly one connection: a connection that is not there, or a cookie that is
// not the socket's, closes nothing, and least of all the listener.
TEST(ConnectionCloser, ClosesThatOneConnectionOrNothing) {
    auto closer = platform::CreateConnectionCloser();
    auto tables = platform::CreateConnectionTables();
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        ASSERT_TRUE(p.server.Valid());
        const Endpoint listening = LocalOf(p.listener.Get());
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());

        // A connection to the listener's port from a port nobody uses.
        Endpoint nobody = client;
        nobody.port = htons(static_cast<uint16_t>(ntohs(client.port) ^ 0x2000));
        const CloseResult missing = closer->CloseTcp(family == AF_INET6, listening.addr,
                                                     listening.port, nobody.addr, nobody.port, 0);
        if (missing == CloseResult::NotSupported) {
            GTEST_SKIP() << "this kernel cannot destroy sockets (CONFIG_INET_DIAG_DESTROY)";
        }
        EXPECT_EQ(missing, CloseResult::NotFound) << platform::CloseResultName(missing);
        EXPECT_TRUE(StillListens(family, p.listener));

        // The client end by its endpoints, with a cookie that is not its own.
        TableSnapshot snap;
        tables->TakeSnapshot(snap);
        const auto row = FindRow(snap, TcpTable(family), client, &server);
        ASSERT_TRUE(row.has_value());
        ASSERT_NE(row->cookie, 0u);
        EXPECT_EQ(closer->CloseTcp(family == AF_INET6, client.addr, client.port, server.addr,
                                   server.port, row->cookie + 1),
                  CloseResult::NotFound);
        EXPECT_TRUE(StillCarries(p));

        // The server end by its endpoints alone: the accepted socket goes, the listener
        // stays.
        EXPECT_EQ(closer->CloseTcp(family == AF_INET6, server.addr, server.port, client.addr,
                                   client.port, 0),
                  CloseResult::Closed);
        EXPECT_TRUE(StillListens(family, p.listener));
    }
}

TEST(ConnectionCloser, ClosesByTheCookieTheTableGave) {
    auto closer = platform::CreateConnectionCloser();
    auto tables = platform::CreateConnectionTables();
    Pair p = Connect(AF_INET);
    ASSERT_TRUE(p.server.Valid());
    const Endpoint client = LocalOf(p.client.Get());
    const Endpoint server = LocalOf(p.server.Get());
    TableSnapshot snap;
    tables->TakeSnapshot(snap);
    const auto row = FindRow(snap, TcpTable(AF_INET), client, &server);
    ASSERT_TRUE(row.has_value());
    const CloseResult result =
        closer->CloseTcp(false, client.addr, client.port, server.addr, server.port, row->cookie);
    if (result == CloseResult::NotSupported) {
        GTEST_SKIP() << "this kernel cannot destroy sockets (CONFIG_INET_DIAG_DESTROY)";
    }
    EXPECT_EQ(result, CloseResult::Closed);
    EXPECT_FALSE(StillCarries(p));
    EXPECT_TRUE(StillListens(AF_INET, p.listener));
}

TEST(ConnectionCloser, ResultsHaveNames) {
    EXPECT_STREQ(platform::CloseResultName(CloseResult::Closed), "closed");
    EXPECT_STREQ(platform::CloseResultName(CloseResult::NotPermitted), "not permitted");
    EXPECT_STREQ(platform::CloseResultName(CloseResult::Failed), "failed");
}

}  // namespace
