/*
 * Checks that the connection tables, once told to read foreign network namespaces, show a socket
 * that a child holds in a network namespace of its own, tagged with that namespace and owned by
 * the child's PID. The child unshares its network, raises loopback, opens a TCP listener and an
 * IPv6 UDP socket, and sends their endpoints and its namespace number to the parent through a
 * pipe. The test skips when it is not root or when that report comes back empty. It then checks
 * that the rows stay hidden until the reading is switched on, and that with reading on every third
 * snapshot a killed child's row lasts one snapshot more, then goes.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "../support/LoopbackSockets.h"
#include "platform/linux/NamespaceTables.h"

namespace {

using namespace testing_loopback;
using platform::linux_impl::NamespaceTables;

// Sent through the pipe byte for byte, so it must stay a plain struct; all zeros means the child
// made nothing.
struct Inside {
    Endpoint local;
    Endpoint udp;
    uint32_t netns = 0;
};

// A child in a network namespace of its own with loopback up and a listening socket on
// it, which the host's own tables do not hold.
std::unique_ptr<ChildProcess> StartInOwnNamespace(Inside& inside) {
    auto child = std::make_unique<ChildProcess>([](int toParent) {
        Inside report;
        // If unshare fails, the report stays all zeros and the test skips.
        if (::unshare(CLONE_NEWNET) == 0) {
            UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            ifreq request{};
            std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
            // Flags are read first so that only IFF_UP is added and the interface's other flags
            // are kept.
            if (::ioctl(control.Get(), SIOCGIFFLAGS, &request) == 0) {
                request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
                ::ioctl(control.Get(), SIOCSIFFLAGS, &request);
            }
            UniqueFd fd = Listen(AF_INET);
            report.local = LocalOf(fd.Get());
            // Released so the sockets stay open in the child after these scopes end.
            fd.Release();
            UniqueFd udp = UdpSocket(AF_INET6, false);
            report.udp = LocalOf(udp.Get());
            udp.Release();
            report.netns = NamespaceTables::NamespaceOf(static_cast<uint32_t>(::getpid()));
        }
        (void)::write(toParent, &report, sizeof report);
    });
    // A short or failed read resets the report to zeros, which the test treats as no namespace
    // made.
    if (!child->Read(&inside, sizeof inside)) {
        inside = Inside{};
    }
    return child;
}

TEST(NamespaceTables, SocketInACreatedNamespaceShowsWithItsNamespace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a network namespace needs root";
    }
    Inside inside;
    const auto child = StartInOwnNamespace(inside);
    if (inside.netns == 0 || inside.local.port == 0) {
        GTEST_SKIP() << "no network namespace could be made here";
    }
    const uint32_t own = NamespaceTables::NamespaceOf(static_cast<uint32_t>(::getpid()));
    ASSERT_NE(own, 0u);
    EXPECT_NE(inside.netns, own);

    const auto tables = platform::CreateConnectionTables();
    TableSnapshot snap;
    tables->TakeSnapshot(snap);
    EXPECT_FALSE(FindRow(snap, TableKind::Tcp4, inside.local, nullptr) &&
                 FindRow(snap, TableKind::Tcp4, inside.local, nullptr)->netns == inside.netns)
        << "off until switched on";

    // The second argument is the read interval; 1 reads the foreign namespaces on every snapshot.
    tables->SetForeignNamespaces(true, 1);
    const auto inNamespace = [&](const std::vector<SocketRow>& rows, const Endpoint& at) {
        for (const SocketRow& row : rows) {
            // The first row on that port in the child's namespace decides; it counts only if the
            // child owns it.
            if (row.localPort == at.port && row.netns == inside.netns) {
                return row.pid == static_cast<uint32_t>(child->Pid());
            }
        }
        return false;
    };
    // Both sockets must be seen, the TCP listener and the IPv6 UDP socket, each under the child's
    // namespace and PID.
    ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) {
        return inNamespace(s[TableKind::Tcp4], inside.local) &&
               inNamespace(s[TableKind::Udp6], inside.udp);
    })) << "the rows, their namespace and their owner";
    EXPECT_GE(tables->ForeignNamespaces(), 1u);

    // Read every third snapshot only: the rows in between are the ones read last, and a
    // closed socket goes at the next read.
    tables->SetForeignNamespaces(true, 3);
    tables->TakeSnapshot(snap);
    // The kill comes right after a reading snapshot, so the next snapshot is one that repeats the
    // earlier rows.
    child->Kill();
    const auto held = [&](const TableSnapshot& s) {
        for (const SocketRow& row : s[TableKind::Tcp4]) {
            if (row.localPort == inside.local.port && row.netns == inside.netns) {
                return true;
            }
        }
        return false;
    };
    tables->TakeSnapshot(snap);
    EXPECT_TRUE(held(snap)) << "repeated between reads";
    ASSERT_TRUE(WaitFor(*tables, snap, [&](const TableSnapshot& s) { return !held(s); }));
}

}  // namespace
