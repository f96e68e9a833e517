#include "platform/linux/SocketOwners.h"

#include <gtest/gtest.h>

#include "LoopbackSockets.h"
#include "platform/linux/ConnectionTablesLinux.h"

namespace {

using namespace testing_loopback;
using platform::linux_impl::ConnectionTablesLinux;
using platform::linux_impl::SocketOwners;

// The rows of the system's tables whose local port is one of ports, owners cleared: the
// owner lookup under test then has exactly these sockets to explain, whatever else the
// machine does meanwhile.
TableSnapshot RowsOf(const std::vector<uint16_t>& ports) {
    ConnectionTablesLinux tables;
    TableSnapshot all;
    tables.TakeSnapshot(all);
    TableSnapshot mine;
    for (const SocketRow& row : all[TableKind::Tcp4]) {
        if (std::find(ports.begin(), ports.end(), row.localPort) != ports.end()) {
            mine[TableKind::Tcp4].push_back(row);
            mine[TableKind::Tcp4].back().pid = platform::kUnknownPid;
        }
    }
    return mine;
}

// A process opens one socket and closes another between refreshes, so its descriptor
// count stays: the new socket's owner is found by reading that process, not every process.
TEST(SocketOwners, ASocketThatReplacesAnotherIsFoundWithoutReadingEveryProcess) {
    ChildProcess child([](int toParent) {
        // The parent's word to go on is SIGUSR1, which opens no descriptor.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        UniqueFd first = Listen(AF_INET);
        uint16_t port = LocalOf(first.Get()).port;
        ::write(toParent, &port, sizeof(port));
        int signal = 0;
        sigwait(&set, &signal);
        UniqueFd second = Listen(AF_INET);
        first.Reset();
        port = LocalOf(second.Get()).port;
        ::write(toParent, &port, sizeof(port));
        (void)second.Release();
    });
    uint16_t first = 0;
    ASSERT_TRUE(child.Read(&first, sizeof(first)));

    SocketOwners owners;
    TableSnapshot snap = RowsOf({first});
    ASSERT_EQ(snap[TableKind::Tcp4].size(), 1u);
    owners.Resolve(snap);
    ASSERT_EQ(snap[TableKind::Tcp4][0].pid, static_cast<uint32_t>(child.Pid()));
    snap = RowsOf({first});
    owners.Resolve(snap);  // steady: nothing to search

    ::kill(child.Pid(), SIGUSR1);
    uint16_t second = 0;
    ASSERT_TRUE(child.Read(&second, sizeof(second)));
    snap = RowsOf({first, second});
    ASSERT_EQ(snap[TableKind::Tcp4].size(), 1u) << "the first listener closed, the second open";
    owners.Resolve(snap);
    EXPECT_EQ(snap[TableKind::Tcp4][0].pid, static_cast<uint32_t>(child.Pid()));
    const SocketOwners::Stats& stats = owners.LastStats();
    EXPECT_FALSE(stats.searchedAll);
    EXPECT_GE(stats.searched, 1u);
    EXPECT_LT(stats.searched + 1, stats.processes);
}

}  // namespace
