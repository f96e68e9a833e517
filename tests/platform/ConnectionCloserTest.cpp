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
    return closer.CloseTcp(family == AF_INET6, local.addr, local.port, remote.addr, remote.port);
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
                closer->CloseTcp(false, local.addr, local.port, remote.addr, remote.port));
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

TEST(ConnectionCloser, ResultsHaveNames) {
    EXPECT_STREQ(platform::CloseResultName(CloseResult::Closed), "closed");
    EXPECT_STREQ(platform::CloseResultName(CloseResult::NotPermitted), "not permitted");
    EXPECT_STREQ(platform::CloseResultName(CloseResult::Failed), "failed");
}

}  // namespace
