/*
 * Checks that ConnectionTablesLinux reports real loopback sockets correctly, with each
 * parametrized test run once on the Netlink source and once on the ProcFiles source. A test opens
 * sockets, calls TakeSnapshot to fill a TableSnapshot indexed by TableKind, and looks rows up with
 * FindRow by local endpoint and an optional remote one. The owner tests use child processes that
 * listen, die, share or hand over sockets, and check that the pid on each row follows the process
 * that currently holds the socket, or is kUnknownPid when it cannot be known. The last tests cover
 * the SockDiag single-socket lookup, the /proc/net text parser and the mapping of kernel TCP
 * states.
 */
#include "platform/linux/ConnectionTablesLinux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../support/LoopbackSockets.h"
#include "platform/ConnectionTables.h"

namespace {

using namespace testing_loopback;
using platform::kUnknownPid;
using platform::linux_impl::ConnectionTablesLinux;
using platform::linux_impl::ProcNetTables;

// Computed once at load; inside a child it still holds the parent's pid, which is why the
// unprivileged child below calls ::getpid() itself.
const uint32_t kSelf = static_cast<uint32_t>(::getpid());

// Both sources must deliver the same rows; each test runs against each.
class ConnectionTables : public ::testing::TestWithParam<ConnectionTablesLinux::Source> {
protected:
    // Each test instance reads the tables through the source named by its parameter.
    ConnectionTablesLinux tables{GetParam()};
    TableSnapshot snap;
};

TEST_P(ConnectionTables, TcpListenersAndBothEndsOfAConnectionCarryStateAndOwner) {
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        ASSERT_TRUE(p.server.Valid());
        const Endpoint listen = LocalOf(p.listener.Get());
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());
        tables.TakeSnapshot(snap);
        // Each of the four per-table error codes must be zero, so no table failed to read.
        EXPECT_EQ(snap.error, (std::array<int, 4>{}));

        auto listener = FindRow(snap, TcpTable(family), listen, nullptr);
        ASSERT_TRUE(listener);
        EXPECT_EQ(listener->state, platform::kStateListen);
        // A listener has no remote end: all sixteen address bytes and the port are zero.
        EXPECT_EQ(listener->remoteAddr, (std::array<uint8_t, 16>{}));
        EXPECT_EQ(listener->remotePort, 0);
        EXPECT_EQ(listener->pid, kSelf);

        auto clientRow = FindRow(snap, TcpTable(family), client, &server);
        auto serverRow = FindRow(snap, TcpTable(family), server, &client);
        ASSERT_TRUE(clientRow);
        ASSERT_TRUE(serverRow);
        EXPECT_EQ(clientRow->state, platform::kStateEstablished);
        EXPECT_EQ(serverRow->state, platform::kStateEstablished);
        EXPECT_EQ(clientRow->pid, kSelf);
        EXPECT_EQ(serverRow->pid, kSelf);
        // An open socket has a nonzero inode; a TIME_WAIT row, with no socket left, has inode 0.
        EXPECT_NE(clientRow->inode, 0u);

        // Nothing of this family turns up in the other family's table.
        const TableKind other = family == AF_INET6 ? TableKind::Tcp4 : TableKind::Tcp6;
        // A v4 endpoint looked up in the v6 table, or the reverse, must find nothing.
        EXPECT_FALSE(FindRow(snap, other, client, nullptr));
    }
}

TEST_P(ConnectionTables, UdpEndpointsAreListeningRowsWithoutARemoteEnd) {
    for (int family : {AF_INET, AF_INET6}) {
        for (bool connected : {false, true}) {
            SCOPED_TRACE(std::string(family == AF_INET6 ? "IPv6" : "IPv4") +
                         (connected ? " connected" : " bound"));
            // A connected UDP socket still shows as a listening row with no remote end, the same
            // as a merely bound one.
            UniqueFd udp = UdpSocket(family, connected);
            tables.TakeSnapshot(snap);
            auto row = FindRow(snap, UdpTable(family), LocalOf(udp.Get()), nullptr);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->state, platform::kStateListen);
            EXPECT_EQ(row->remoteAddr, (std::array<uint8_t, 16>{}));
            EXPECT_EQ(row->remotePort, 0);
            EXPECT_EQ(row->pid, kSelf);
            // Not in the TCP table: no row there is this socket. (A TCP socket of another
            // test may well hold the same port number: the two protocols' ports are apart.)
            struct stat st {};
            ASSERT_EQ(::fstat(udp.Get(), &st), 0);
            // Matching on the inode instead of the port identifies this socket, since a TCP row
            // elsewhere may share the port number.
            EXPECT_EQ(row->inode, static_cast<uint64_t>(st.st_ino));
            for (const platform::SocketRow& tcp : snap[TcpTable(family)]) {
                EXPECT_NE(tcp.inode, static_cast<uint64_t>(st.st_ino));
            }
        }
    }
}

TEST_P(ConnectionTables, ClosingFollowsTheKernelThroughTheClosingStatesAndRowsGo) {
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        const Endpoint listen = LocalOf(p.listener.Get());
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());
        const TableKind kind = TcpTable(family);

        // The client closes first: it waits in FIN_WAIT2, the server in CLOSE_WAIT.
        p.client.Reset();
        // WaitFor snapshots into snap until the predicate holds and returns false if it never
        // does; the lines after read snap, relying on it holding the snapshot that satisfied the
        // predicate.
        ASSERT_TRUE(WaitFor(tables, snap, [&](const TableSnapshot& s) {
            auto c = FindRow(s, kind, client, &server);
            auto sv = FindRow(s, kind, server, &client);
            return c && sv && c->state == platform::kStateFinWait2 &&
                   sv->state == platform::kStateCloseWait;
        }));
        auto serverRow = FindRow(snap, kind, server, &client);
        EXPECT_EQ(serverRow->pid, kSelf);
        // A closed descriptor no longer has an owner.
        EXPECT_EQ(FindRow(snap, kind, client, &server)->pid, kUnknownPid);

        // Then the server: the client's end lingers in TIME_WAIT, owned by nobody.
        p.server.Reset();
        ASSERT_TRUE(WaitFor(tables, snap, [&](const TableSnapshot& s) {
            auto c = FindRow(s, kind, client, &server);
            return c && c->state == platform::kStateTimeWait && !FindRow(s, kind, server, &client);
        }));
        auto timeWait = FindRow(snap, kind, client, &server);
        // With the socket gone only the kernel's connection state remains, so the row has no inode
        // and therefore no owner.
        EXPECT_EQ(timeWait->inode, 0u);
        EXPECT_EQ(timeWait->pid, kUnknownPid);

        p.listener.Reset();
        tables.TakeSnapshot(snap);
        // A closed listener leaves no lingering row, so a single snapshot without waiting must
        // already miss it.
        EXPECT_FALSE(FindRow(snap, kind, listen, nullptr));
    }
}

// The /proc/<pid>/fd index must never keep a wrong owner: sockets of a child, of a child
// that ended, a port taken over by another process, a socket handed to another process.
class SocketOwnerTracking : public ConnectionTables {};

// The first child listens on port 0 to get a free port and reports it; each later step reuses that
// port, so a stale owner from an earlier holder would show up as a wrong pid.
TEST_P(SocketOwnerTracking, ChildSocketsAndPortsReusedAfterTheChildEnded) {
    auto listenInChild = [](uint16_t port) {
        return [port](int toParent) {
            UniqueFd l = Listen(AF_INET, port);
            const Endpoint e = LocalOf(l.Get());
            ::write(toParent, &e.port, sizeof(e.port));
            (void)l.Release();  // held until the child ends
        };
    };
    uint16_t port = 0;
    {
        ChildProcess first(listenInChild(0));
        ASSERT_TRUE(first.Read(&port, sizeof(port)));
        Endpoint at = FromSockaddr(LoopbackAddress(AF_INET, port));
        tables.TakeSnapshot(snap);
        auto row = FindRow(snap, TableKind::Tcp4, at, nullptr);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->pid, static_cast<uint32_t>(first.Pid()));
        // Once the child is killed its listener is gone by the very next snapshot.
        first.Kill();
        tables.TakeSnapshot(snap);
        EXPECT_FALSE(FindRow(snap, TableKind::Tcp4, at, nullptr));
    }
    Endpoint at = FromSockaddr(LoopbackAddress(AF_INET, port));
    // Another child takes the port, then this process once that child is gone.
    {
        ChildProcess second(listenInChild(port));
        uint16_t again = 0;
        ASSERT_TRUE(second.Read(&again, sizeof(again)));
        // The second child must have got the same port back, or the test would not be checking
        // reuse.
        ASSERT_EQ(again, port);
        tables.TakeSnapshot(snap);
        auto row = FindRow(snap, TableKind::Tcp4, at, nullptr);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->pid, static_cast<uint32_t>(second.Pid()));
    }
    // The second child has ended at the close of its scope, so this listen takes the port over and
    // the owner must switch to this process.
    UniqueFd mine = Listen(AF_INET, port);
    ASSERT_TRUE(mine.Valid());
    tables.TakeSnapshot(snap);
    auto row = FindRow(snap, TableKind::Tcp4, at, nullptr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pid, kSelf);
}

TEST_P(SocketOwnerTracking, ASocketSharedWithAChildBelongsToTheChildOnceTheParentLetsGo) {
    UniqueFd listener = Listen(AF_INET);
    const Endpoint at = LocalOf(listener.Get());
    tables.TakeSnapshot(snap);
    ASSERT_EQ(FindRow(snap, TableKind::Tcp4, at, nullptr)->pid, kSelf);

    // The child inherits the listener.
    ChildProcess child([](int toParent) {
        const char ready = 1;
        ::write(toParent, &ready, 1);
    });
    char ready = 0;
    ASSERT_TRUE(child.Read(&ready, 1));
    tables.TakeSnapshot(snap);
    // While parent and child both hold the inherited listener, the row keeps this process as its
    // owner.
    EXPECT_EQ(FindRow(snap, TableKind::Tcp4, at, nullptr)->pid, kSelf);

    listener.Reset();
    tables.TakeSnapshot(snap);
    auto row = FindRow(snap, TableKind::Tcp4, at, nullptr);
    ASSERT_TRUE(row);
    // Once the parent closes its copy, the child is the only holder and becomes the owner.
    EXPECT_EQ(row->pid, static_cast<uint32_t>(child.Pid()));
}

// One descriptor over a unix socket (SCM_RIGHTS), with one byte of data.
struct FdMessage {
    // msg points into the struct's own iov and control, so an FdMessage must not be copied or
    // moved; control is sized by CMSG_SPACE for one int and aligned for cmsghdr.
    msghdr msg{};
    char byte = 1;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};

    // Wires msg to the one data byte and the control buffer; the control length is the buffer's
    // full size, which recvmsg shrinks to what arrived.
    FdMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
    }
};

// Fills the single control header with SCM_RIGHTS and the descriptor; the result of sendmsg is not
// checked here, and the receiver's checks catch a failed send.
void SendFd(int over, int fd) {
    FdMessage m;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    ::sendmsg(over, &m.msg, 0);
}

// Returns -1 unless exactly the one data byte arrived with a control header; MSG_CMSG_CLOEXEC
// marks the received descriptor close-on-exec.
int ReceiveFd(int over) {
    FdMessage m;
    if (::recvmsg(over, &m.msg, MSG_CMSG_CLOEXEC) != 1 || CMSG_FIRSTHDR(&m.msg) == nullptr) {
        return -1;
    }
    int fd = -1;
    // memcpy reads the int out of the control data without assuming its alignment.
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&m.msg)), sizeof(int));
    return fd;
}

// The child hands its socket over and puts another file on the same descriptor number, so
// its descriptor count does not change.
TEST_P(SocketOwnerTracking, ASocketPassedToAnotherProcessChangesOwner) {
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    // mySide stays with this process and childSide is for the child, which uses it to wait for the
    // go byte and then send the listener.
    UniqueFd mySide(channel[0]), childSide(channel[1]);
    ChildProcess child([&](int toParent) {
        UniqueFd l = Listen(AF_INET);
        const Endpoint e = LocalOf(l.Get());
        ::write(toParent, &e.port, sizeof(e.port));
        // The child waits for the go byte, so the parent can first read the port and see the child
        // as owner before the socket moves.
        char go = 0;
        ::read(childSide.Get(), &go, 1);
        SendFd(childSide.Get(), l.Get());
        // dup2 over the same number closes the child's socket while its descriptor count stays the
        // same, so the owner index cannot rely on counts changing.
        UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ::dup2(null.Get(), l.Get());  // same descriptor number, now not a socket
        (void)l.Release();
        const char done = 1;
        ::write(toParent, &done, 1);
    });
    // Closing the parent's copy of the child's side leaves the child as its only holder.
    childSide.Reset();
    uint16_t port = 0;
    ASSERT_TRUE(child.Read(&port, sizeof(port)));
    const Endpoint at = FromSockaddr(LoopbackAddress(AF_INET, port));
    tables.TakeSnapshot(snap);
    ASSERT_EQ(FindRow(snap, TableKind::Tcp4, at, nullptr)->pid, static_cast<uint32_t>(child.Pid()));

    // The go byte lets the child send the listener, which this process then receives as its own
    // descriptor.
    ASSERT_EQ(::write(mySide.Get(), "g", 1), 1);
    UniqueFd passed(ReceiveFd(mySide.Get()));
    ASSERT_TRUE(passed.Valid());
    char done = 0;
    // Waiting for done makes sure the child has already replaced its descriptor before the
    // snapshot is taken.
    ASSERT_TRUE(child.Read(&done, 1));

    tables.TakeSnapshot(snap);
    auto row = FindRow(snap, TableKind::Tcp4, at, nullptr);
    ASSERT_TRUE(row);
    // This process now holds the only descriptor to the listener, so it must be the owner.
    EXPECT_EQ(row->pid, kSelf);
}

// A process without the rights to read other users' descriptors sees their sockets
// without an owner, never with a wrong one, and still its own with its PID.
TEST_P(SocketOwnerTracking, SocketsOfProcessesOneMayNotSeeHaveNoOwner) {
    UniqueFd mine = Listen(AF_INET);
    const Endpoint rootOwned = LocalOf(mine.Get());
    const auto source = GetParam();
    // The child writes two result bytes: 'x' stays in both if setgid or setuid fails, otherwise
    // each is 'm' for missing, 'w' for a wrong owner, or 'u' and 'p' for the expected outcome.
    ChildProcess child([&](int toParent) {
        char result[2] = {'x', 'x'};
        ::close(mine.Get());  // inherited: the child must not hold it itself
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            UniqueFd own = Listen(AF_INET);
            ConnectionTablesLinux unprivileged(source);
            TableSnapshot s;
            unprivileged.TakeSnapshot(s);
            auto other = FindRow(s, TableKind::Tcp4, rootOwned, nullptr);
            auto self = FindRow(s, TableKind::Tcp4, LocalOf(own.Get()), nullptr);
            result[0] = !other ? 'm' : other->pid == kUnknownPid ? 'u' : 'w';
            // ::getpid() rather than kSelf, because in the child kSelf still holds the parent's
            // pid.
            result[1] = !self ? 'm' : self->pid == static_cast<uint32_t>(::getpid()) ? 'p' : 'w';
        }
        ::write(toParent, result, 2);
    });
    char result[2] = {};
    ASSERT_TRUE(child.Read(result, 2));
    ASSERT_NE(result[0], 'x') << "could not drop privileges";
    EXPECT_EQ(result[0], 'u') << "the root-owned listener (m: missing, w: wrong owner)";
    EXPECT_EQ(result[1], 'p') << "the child's own listener (m: missing, w: wrong owner)";
}

// Gives each instance a readable suffix in the test names.
std::string SourceName(const ::testing::TestParamInfo<ConnectionTablesLinux::Source>& info) {
    return info.param == ConnectionTablesLinux::Source::Netlink ? "Netlink" : "ProcNet";
}

// Both suites run on both sources, so a case passes only if Netlink and the /proc files agree.
INSTANTIATE_TEST_SUITE_P(Sources, ConnectionTables,
                         ::testing::Values(ConnectionTablesLinux::Source::Netlink,
                                           ConnectionTablesLinux::Source::ProcFiles),
                         SourceName);
INSTANTIATE_TEST_SUITE_P(Sources, SocketOwnerTracking,
                         ::testing::Values(ConnectionTablesLinux::Source::Netlink,
                                           ConnectionTablesLinux::Source::ProcFiles),
                         SourceName);

TEST(ConnectionTablesFactory, TheSystemTablesCarryOwners) {
    auto tables = platform::CreateConnectionTables();
    // The tables from the factory must report that owner pids are available, and the listener row
    // must carry this process's pid.
    EXPECT_TRUE(tables->OwnerPidsAvailable());
    UniqueFd l = Listen(AF_INET6);
    TableSnapshot snap;
    tables->TakeSnapshot(snap);
    auto row = FindRow(snap, TableKind::Tcp6, LocalOf(l.Get()), nullptr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pid, kSelf);
}

// SockDiag looks up one socket by the endpoints of a snapshot row and returns its inode, or 0 once
// no such socket is open.
TEST(SockDiag, LooksUpOneOpenTcpSocketByItsEndpoints) {
    platform::linux_impl::SockDiag diag;
    ConnectionTablesLinux tables;
    TableSnapshot snap;
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
        Pair p = Connect(family);
        const Endpoint client = LocalOf(p.client.Get());
        const Endpoint server = LocalOf(p.server.Get());
        tables.TakeSnapshot(snap);
        auto listener = FindRow(snap, TcpTable(family), LocalOf(p.listener.Get()), nullptr);
        auto clientRow = FindRow(snap, TcpTable(family), client, &server);
        ASSERT_TRUE(listener && clientRow);
        EXPECT_EQ(diag.TcpInode(family, *listener), listener->inode);
        EXPECT_EQ(diag.TcpInode(family, *clientRow), clientRow->inode);
        p.client.Reset();
        p.server.Reset();
        p.listener.Reset();
        EXPECT_EQ(diag.TcpInode(family, *listener), 0u);
        // After a refused lookup the next one works again.
        Pair q = Connect(family);
        tables.TakeSnapshot(snap);
        auto again = FindRow(snap, TcpTable(family), LocalOf(q.listener.Get()), nullptr);
        ASSERT_TRUE(again);
        EXPECT_EQ(diag.TcpInode(family, *again), again->inode);
    }
}

// The text holds a header, three good rows, one row whose port is not hex, one truncated row and a
// garbage line; Parse appends only the good rows and returns their count.
TEST(ProcNetTables, ParsesRowsAndSkipsLinesThatDoNotParse) {
    const char* text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0    "
        "    0 4242 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0200007F:0050 01 00000000:00000000 00:00000000 00000000  1000    "
        "    0 77 1\n"
        "   2: 0100007F:GGGG 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0    "
        "    0 1 1\n"
        "   3: 0100007F:0277 00000000:0000 06 00000000:00000000 03:00001000 00000000     0    "
        "    0 0 3\n"
        "   4: 0100007F\n"
        "garbage\n";
    std::vector<SocketRow> rows;
    // Three rows parse: the lines numbered 0, 1 and 3; the GGGG port, the cut-off line and the
    // garbage are skipped.
    ASSERT_EQ(ProcNetTables::Parse(text, TableKind::Tcp4, rows), 3u);
    // IPv4 addresses fill the first four of the sixteen bytes and leave the rest zero.
    const std::array<uint8_t, 16> loopback{127, 0, 0, 1};
    const std::array<uint8_t, 16> other{127, 0, 0, 2};
    EXPECT_EQ(rows[0].localAddr, loopback);
    // Ports are stored in network order, so the hex port 0277 compares equal to htons(0x277).
    EXPECT_EQ(rows[0].localPort, htons(0x277));
    EXPECT_EQ(rows[0].state, platform::kStateListen);
    EXPECT_EQ(rows[0].inode, 4242u);
    EXPECT_EQ(rows[1].remoteAddr, other);
    EXPECT_EQ(rows[1].remotePort, htons(80));
    EXPECT_EQ(rows[1].state, platform::kStateEstablished);
    // rows[2] comes from the line numbered 3, whose kernel state 06 maps to TIME_WAIT and whose
    // inode field is 0.
    EXPECT_EQ(rows[2].state, platform::kStateTimeWait);
    EXPECT_EQ(rows[2].inode, 0u);

    // IPv6 words and UDP rows, whose remote end is dropped.
    const char* udp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  5: 00000000000000000000000001000000:0035 00000000000000000000000001000000:1F90 01 "
        "00000000:00000000 00:00000000 00000000     0        0 99 2 0000000000000000 0\n";
    rows.clear();
    // A UDP row is always reported as listening with its remote end cleared, even though the text
    // gives it state 01 and a remote port.
    ASSERT_EQ(ProcNetTables::Parse(udp6, TableKind::Udp6, rows), 1u);
    std::array<uint8_t, 16> v6loopback{};
    // The IPv6 loopback address has all bytes zero except the last, which is 1.
    v6loopback[15] = 1;
    EXPECT_EQ(rows[0].localAddr, v6loopback);
    EXPECT_EQ(rows[0].localPort, htons(53));
    EXPECT_EQ(rows[0].remoteAddr, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(rows[0].remotePort, 0);
    EXPECT_EQ(rows[0].state, platform::kStateListen);
}

TEST(TcpStateFromKernel, MapsEveryKernelStateOntoTheProgramsNumbers) {
    using platform::linux_impl::TcpStateFromKernel;
    // Kernel value 12 maps to SynRcvd, while 13 and an out-of-range value such as 200 map to
    // closed.
    const std::pair<unsigned, int32_t> cases[] = {
        {1, platform::kStateEstablished}, {2, platform::kStateSynSent},
        {3, platform::kStateSynRcvd},     {4, platform::kStateFinWait1},
        {5, platform::kStateFinWait2},    {6, platform::kStateTimeWait},
        {7, platform::kStateClosed},      {8, platform::kStateCloseWait},
        {9, platform::kStateLastAck},     {10, platform::kStateListen},
        {11, platform::kStateClosing},    {12, platform::kStateSynRcvd},
        {13, platform::kStateClosed},     {200, platform::kStateClosed},
    };
    for (auto [kernel, ours] : cases) {
        EXPECT_EQ(TcpStateFromKernel(kernel), ours) << kernel;
    }
}

}  // namespace
