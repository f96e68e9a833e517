/*
 * Tests CloseConnection and TerminateOwner against a ConnectionManager that reads the live Linux
 * connection tables. Each test opens loopback connections, refreshes the manager to get their
 * entries, acts on one entry, then refreshes again and checks how that entry's status and state
 * changed. The entry pointers taken before an action are read again after the next Refresh, so the
 * tests rely on entries staying in place across refreshes.
 */
#include "core/engine/ConnectionControl.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/LoopbackSockets.h"
#include "core/engine/ConnectionManager.h"
#include "platform/ProcessFacts.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using namespace testing_loopback;

// Builds the IpAddress of the endpoint's own family from its raw address bytes, so the key matches
// what the manager builds from table rows.
IpAddress AddressOf(const Endpoint& e) {
    return e.family == AF_INET6 ? IpAddress::V6(e.addr.data()) : IpAddress::V4(e.addr.data());
}

// Field order is local address, local port, remote address, remote port; ports are passed on as
// Endpoint holds them.
EndpointKey KeyOf(const Endpoint& local, const Endpoint& remote) {
    return {AddressOf(local), local.port, AddressOf(remote), remote.port};
}

// The engine on the system's tables, as the program runs it.
class ConnectionControlOnTheSystem : public ::testing::Test {
protected:
    // Declared before manager on purpose: members are built in declaration order, and manager is
    // constructed with a reference to these tables.
    platform::linux_impl::ConnectionTablesLinux tables;
    ConnectionManager manager{tables};

    // Returns null when the manager has no TCP entry with exactly these local and remote
    // endpoints.
    ConnectionEntry* Entry(const Endpoint& local, const Endpoint& remote) {
        return manager.Find(ConnectionEntry::kTcp, KeyOf(local, remote));
    }
};

TEST_F(ConnectionControlOnTheSystem, AClosedConnectionIsReportedGoneByTheNextRefresh) {
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());
        manager.Refresh();
        ConnectionEntry* entry = Entry(client, server);
        ASSERT_NE(entry, nullptr);
        // Both ends are held by this process, so the owner found for the entry is this process's
        // pid.
        EXPECT_EQ(entry->pid, static_cast<uint32_t>(::getpid()));

        const platform::CloseResult result = CloseConnection(*entry);
        if (result == platform::CloseResult::NotSupported) {
            GTEST_SKIP() << "this kernel cannot destroy sockets (CONFIG_INET_DIAG_DESTROY)";
        }
        ASSERT_EQ(result, platform::CloseResult::Closed);
        manager.Refresh();
        EXPECT_EQ(entry->status, ConnectionEntry::kClosed);
        // A closed entry is expected to carry state 0, not its last TCP state.
        EXPECT_EQ(entry->state, 0);
        // The peer was reset, so its end is gone as well.
        ConnectionEntry* peer = Entry(server, client);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->status, ConnectionEntry::kClosed);
    }
}

TEST_F(ConnectionControlOnTheSystem, TerminatingTheOwnerEndsAllItsConnections) {
    // The child releases its descriptors so that the UniqueFd destructors do not close them; the
    // sockets stay open for as long as the child lives.
    ChildProcess child([](int toParent) {
        Pair p = Connect(AF_INET);
        const Endpoint ends[2] = {LocalOf(p.client.Get()), LocalOf(p.server.Get())};
        ::write(toParent, ends, sizeof(ends));
        (void)p.listener.Release();
        (void)p.client.Release();
        (void)p.server.Release();
    });
    Endpoint ends[2];
    ASSERT_TRUE(child.Read(ends, sizeof(ends)));
    manager.Refresh();
    ConnectionEntry* client = Entry(ends[0], ends[1]);
    ConnectionEntry* server = Entry(ends[1], ends[0]);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(client->pid, static_cast<uint32_t>(child.Pid()));
    // The page records the owner's start time with its other facts.
    client->processStartTime = platform::ProcessStartTime(client->pid);
    // A copy whose start time is one off names the same pid but a different process start, and
    // TerminateOwner refuses it with ESRCH; the child survives, since the real kill below still
    // succeeds.
    ConnectionEntry otherStart = *client;
    ++otherStart.processStartTime;
    EXPECT_EQ(TerminateOwner(otherStart), static_cast<uint32_t>(ESRCH));

    // Zero means the signal went out; the wait then shows the child died by SIGKILL.
    EXPECT_EQ(TerminateOwner(*client), 0u);
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    manager.Refresh();
    // The end the kernel closed first lingers in TIME_WAIT (owned by nobody); the other
    // is gone.
    auto goneOrWaiting = [](const ConnectionEntry* e) {
        return e->status == ConnectionEntry::kClosed || e->state == platform::kStateTimeWait;
    };
    EXPECT_TRUE(goneOrWaiting(client)) << client->state;
    EXPECT_TRUE(goneOrWaiting(server)) << server->state;
    // At least one of the two ends must have left the tables entirely, not both be in TIME_WAIT.
    EXPECT_TRUE(client->status == ConnectionEntry::kClosed ||
                server->status == ConnectionEntry::kClosed);

    // An entry without a known owner ends nothing.
    ConnectionEntry ownerless = *client;
    // With no known owner TerminateOwner returns a nonzero error instead of signalling anything.
    ownerless.pid = platform::kUnknownPid;
    EXPECT_NE(TerminateOwner(ownerless), 0u);
}

}  // namespace
