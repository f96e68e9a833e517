#include "platform/linux/SocketOwners.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "../support/LoopbackSockets.h"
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

// The parent's word to a child to go on: SIGUSR1, which opens no descriptor. The child
// blocks it first thing, so that a word sent early waits instead of ending it.
sigset_t TheWord() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    return set;
}
void BlockTheWord() {
    const sigset_t set = TheWord();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}
void WaitForTheWord() {
    const sigset_t set = TheWord();
    int signal = 0;
    sigwait(&set, &signal);
}

// A process opens one socket and closes another between refreshes, so its descriptor
// count stays: the new socket's owner is found by reading that process, not every process.
TEST(SocketOwners, ASocketThatReplacesAnotherIsFoundWithoutReadingEveryProcess) {
    ChildProcess child([](int toParent) {
        BlockTheWord();
        UniqueFd first = Listen(AF_INET);
        uint16_t port = LocalOf(first.Get()).port;
        ::write(toParent, &port, sizeof(port));
        WaitForTheWord();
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

// A socket nobody visible holds is searched for in the processes that changed lately;
// a process read for it that holds what it held before has not changed, so it drops out
// of that search after a few refreshes instead of being read at every one.
TEST(SocketOwners, AProcessReadForNothingIsNoLongerALikelyHolder) {
    ChildProcess child([](int toParent) {
        UniqueFd a = Listen(AF_INET);
        UniqueFd b = Listen(AF_INET);
        const uint16_t ports[2] = {LocalOf(a.Get()).port, LocalOf(b.Get()).port};
        ::write(toParent, ports, sizeof(ports));
        (void)a.Release();
        (void)b.Release();
    });
    uint16_t ports[2] = {};
    ASSERT_TRUE(child.Read(ports, sizeof(ports)));
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    SocketOwners owners;
    TableSnapshot snap = RowsOf({ports[0], ports[1]});
    ASSERT_EQ(snap[TableKind::Tcp4].size(), 2u);
    owners.Resolve(snap);
    ASSERT_EQ(snap[TableKind::Tcp4][0].pid, pid);

    const auto readsChild = [&] {
        const auto& likely = owners.LastStats().likely;
        return std::find(likely.begin(), likely.end(), pid) != likely.end();
    };
    int lastRead = -1;
    for (int refresh = 0; refresh < 12; ++refresh) {
        snap = RowsOf({ports[0], ports[1]});
        // A socket of no process, a new one each time.
        SocketRow ghost = snap[TableKind::Tcp4][0];
        ghost.inode = 0x7F000000u + static_cast<uint64_t>(refresh);
        ghost.localPort = 1;
        snap[TableKind::Tcp4].push_back(ghost);
        owners.Resolve(snap);
        EXPECT_EQ(snap[TableKind::Tcp4][0].pid, pid);
        if (readsChild()) {
            lastRead = refresh;
        }
    }
    EXPECT_LT(lastRead, 8) << "the unchanged process is still a likely holder";
}

// Up to `count` UDP sockets bound to 127.0.0.<host>, appended to `held`; the number made.
size_t BindUdp(uint8_t host, size_t count, std::vector<UniqueFd>& held) {
    size_t made = 0;
    for (; made < count; ++made) {
        UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F000000u | host);
        if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            break;
        }
        held.push_back(std::move(fd));
    }
    return made;
}

// The UDP rows on the 127.0.0.<host> addresses, owners cleared.
TableSnapshot UdpRowsOn(std::initializer_list<uint8_t> hosts) {
    ConnectionTablesLinux tables;
    TableSnapshot all;
    tables.TakeSnapshot(all);
    TableSnapshot mine;
    for (const SocketRow& row : all[TableKind::Udp4]) {
        if (row.localAddr[0] == 127 &&
            std::find(hosts.begin(), hosts.end(), row.localAddr[3]) != hosts.end()) {
            mine[TableKind::Udp4].push_back(row);
            mine[TableKind::Udp4].back().pid = platform::kUnknownPid;
        }
    }
    return mine;
}

// A process whose descriptor count changed is read for its new descriptors only, and a
// socket that took the number of one it closed is still found, by its inode.
TEST(SocketOwners, AProcessThatChangedIsReadForItsNewDescriptors) {
    // Links read count every process on the machine, and other processes come and go
    // while the test runs: the child holds so many sockets that reading it whole again
    // stands far above what the rest of a busy machine adds.
    constexpr size_t kHeld = 6000;
    constexpr size_t kMore = 5;
    constexpr uint8_t kHost = 79;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kHeld + 64) {
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " is below " << kHeld + 64;
    }
    ChildProcess child([](int toParent) {
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        own.rlim_cur = own.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &own);
        BlockTheWord();
        std::vector<UniqueFd> held;
        uint32_t made = static_cast<uint32_t>(BindUdp(kHost, kHeld, held));
        ::write(toParent, &made, sizeof(made));
        WaitForTheWord();
        // The closed socket's number goes to the first new one.
        held[kHeld / 2].Reset();
        made += static_cast<uint32_t>(BindUdp(kHost, kMore + 1, held)) - 1;
        ::write(toParent, &made, sizeof(made));
        for (UniqueFd& fd : held) {
            (void)fd.Release();
        }
    });
    uint32_t made = 0;
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kHeld);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    const auto resolve = [&](SocketOwners& owners, size_t expected) {
        TableSnapshot snap = UdpRowsOn({kHost});
        ASSERT_EQ(snap[TableKind::Udp4].size(), expected);
        owners.Resolve(snap);
        for (const SocketRow& row : snap[TableKind::Udp4]) {
            ASSERT_EQ(row.pid, pid) << "port " << ntohs(row.localPort);
        }
    };

    SocketOwners owners;
    resolve(owners, kHeld);
    EXPECT_GE(owners.LastStats().linksRead, kHeld);
    ::kill(child.Pid(), SIGUSR1);
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kHeld + kMore);
    resolve(owners, kHeld + kMore);
    // The new descriptors, the reused number again, and this process's own few.
    EXPECT_LT(owners.LastStats().linksRead, kHeld / 4);
}

// A process with hundreds of sockets (read by the numbers it can have opened, without
// listing them all) opens and closes sockets; then, after it was read in a refresh and
// before the tables are, it opens sockets in a number that was free, in the number of a
// socket it closed, in the number of a file it closed, and above its highest. Each is
// found in that same refresh, with the process's other sockets.
TEST(SocketOwners, SocketsOpenedAfterTheirProcessWasReadAreFoundInTheSameRefresh) {
    constexpr size_t kHeld = 300;
    constexpr uint8_t kHost = 78;
    ChildProcess child([](int toParent) {
        BlockTheWord();
        UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        std::vector<UniqueFd> held;
        uint32_t made = static_cast<uint32_t>(BindUdp(kHost, kHeld, held));
        // Two free numbers below the highest.
        held[10].Reset();
        held[20].Reset();
        made -= 2;
        ::write(toParent, &made, sizeof(made));
        WaitForTheWord();
        // The count changes: the process is read in the next refresh. One socket takes a
        // free number, one goes above the highest, one closes.
        made += static_cast<uint32_t>(BindUdp(kHost, 2, held));
        held[40].Reset();
        --made;
        ::write(toParent, &made, sizeof(made));
        WaitForTheWord();
        // After that read: a socket and the file closed, five new sockets take the free
        // number, those two numbers, the number closed before and one above the highest.
        held[30].Reset();
        file.Reset();
        made += static_cast<uint32_t>(BindUdp(kHost, 5, held)) - 1;
        ::write(toParent, &made, sizeof(made));
        for (UniqueFd& fd : held) {
            (void)fd.Release();
        }
    });
    uint32_t made = 0;
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kHeld - 2);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    const auto expectOwned = [&](TableSnapshot& snap, size_t expected) {
        ASSERT_EQ(snap[TableKind::Udp4].size(), expected);
        for (const SocketRow& row : snap[TableKind::Udp4]) {
            ASSERT_EQ(row.pid, pid) << "port " << ntohs(row.localPort);
        }
    };

    SocketOwners owners;
    TableSnapshot first = UdpRowsOn({kHost});
    owners.Resolve(first);
    expectOwned(first, kHeld - 2);
    ::kill(child.Pid(), SIGUSR1);
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kHeld - 1);

    owners.ReadProcesses();
    ::kill(child.Pid(), SIGUSR1);
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kHeld + 3);
    TableSnapshot second = UdpRowsOn({kHost});
    owners.Match(second);
    expectOwned(second, kHeld + 3);
}

// One process with thousands of sockets is read by two threads in shares: every socket
// still gets its own process, beside a process with a few, at the first refresh and after
// the large one changed.
TEST(SocketOwners, AProcessWithThousandsOfSocketsIsReadInSharesAndWhole) {
    constexpr size_t kMany = 4500;  // over the descriptors from which a second thread helps
    constexpr size_t kHoles = 500;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kMany + 64) {
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " is below " << kMany + 64;
    }
    ChildProcess child([](int toParent) {
        BlockTheWord();
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        own.rlim_cur = own.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &own);
        std::vector<UniqueFd> held;
        uint32_t made = static_cast<uint32_t>(BindUdp(77, kMany, held));
        // Holes among the numbers, and one socket far above the rest: the shares go by
        // descriptor number, not by position in the directory.
        for (size_t i = 0; i < kHoles * 4 && i < held.size(); i += 4) {
            held[i].Reset();
            --made;
        }
        const int high = static_cast<int>(std::min<rlim_t>(own.rlim_cur - 1, 60000));
        if (!held.empty() && ::dup2(held.back().Get(), high) == high) {
            held.back().Reset(high);
        }
        ::write(toParent, &made, sizeof(made));
        // On the parent's word, a thousand more.
        WaitForTheWord();
        made += static_cast<uint32_t>(BindUdp(77, 1000, held));
        ::write(toParent, &made, sizeof(made));
        for (UniqueFd& fd : held) {
            (void)fd.Release();  // open until the process ends
        }
    });
    uint32_t made = 0;
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kMany - kHoles);
    std::vector<UniqueFd> ours;
    ASSERT_EQ(BindUdp(78, 3, ours), 3u);  // this process: a few

    const auto check = [&](SocketOwners& owners, size_t expected) {
        TableSnapshot mine = UdpRowsOn({77, 78});
        ASSERT_EQ(mine[TableKind::Udp4].size(), expected + 3);
        owners.Resolve(mine);
        size_t theirs = 0, mineCount = 0;
        for (const SocketRow& row : mine[TableKind::Udp4]) {
            const uint32_t want = row.localAddr[3] == 77 ? static_cast<uint32_t>(child.Pid())
                                                         : static_cast<uint32_t>(::getpid());
            ASSERT_EQ(row.pid, want) << "port " << ntohs(row.localPort);
            ++(row.localAddr[3] == 77 ? theirs : mineCount);
        }
        EXPECT_EQ(theirs, expected);
        EXPECT_EQ(mineCount, 3u);
    };
    SocketOwners owners;
    check(owners, kMany - kHoles);
    ::kill(child.Pid(), SIGUSR1);
    ASSERT_TRUE(child.Read(&made, sizeof(made)));
    ASSERT_EQ(made, kMany - kHoles + 1000);
    check(owners, kMany - kHoles + 1000);
}

}  // namespace
