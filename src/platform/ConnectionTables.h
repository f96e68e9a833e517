#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/SocketTraffic.h"

namespace platform {

// Owner PID of a socket whose process cannot be seen (or a table without PIDs).
inline constexpr uint32_t kUnknownPid = 0xFFFFFFFFu;

// TCP state numbers used throughout the program (1 CLOSED ... 12 DELETE_TCB).
enum TcpState : int32_t {
    kStateClosed = 1,
    kStateListen = 2,
    kStateSynSent = 3,
    kStateSynRcvd = 4,
    kStateEstablished = 5,
    kStateFinWait1 = 6,
    kStateFinWait2 = 7,
    kStateCloseWait = 8,
    kStateClosing = 9,
    kStateLastAck = 10,
    kStateTimeWait = 11,
    kStateDeleteTcb = 12,
};

// One row of a kernel socket table. Addresses and ports are in network byte order;
// an IPv4 address occupies the first four bytes.
struct SocketRow {
    std::array<uint8_t, 16> localAddr{};
    std::array<uint8_t, 16> remoteAddr{};
    uint16_t localPort = 0;        // network byte order
    uint16_t remotePort = 0;       // network byte order; 0 for UDP
    int32_t state = kStateListen;  // TcpState; LISTEN for every UDP row
    uint32_t pid = kUnknownPid;
    uint64_t inode = 0;  // 0 when the kernel gives none (TIME_WAIT, request sockets)
    // The system's own number for the socket, unique while the system runs; 0 when the
    // source gives none. A TIME_WAIT remain keeps its connection's.
    uint64_t cookie = 0;
    // The socket's control group (cgroup v2 id, see IControlGroups::PathOf); 0 unknown.
    uint64_t cgroupId = 0;
    // The network namespace the socket lives in (its inode number), 0 for the host's own.
    uint32_t netns = 0;
    // The socket's counters, where the source gives them (fields 0: none).
    SocketTraffic traffic;
};

// How often foreign namespaces are read by default: every this many snapshots.
inline constexpr unsigned kForeignNamespaceEvery = 5;

enum class TableKind { Tcp4 = 0, Tcp6 = 1, Udp4 = 2, Udp6 = 3 };

// A socket the system reported destroyed, with the endpoints it had then (no owner, no
// inode: its process has let go of it).
struct DestroyedSocket {
    TableKind kind = TableKind::Tcp4;
    SocketRow row;
};

// One snapshot of the four tables, each in the order the kernel reports it.
// error[k] is 0 when table k was read; otherwise the table is empty.
// destroyed lists the sockets destroyed since the previous snapshot, where the source
// can tell (IConnectionTables::SeesShortConnections): also those that lived and died
// between two snapshots. destroyedLost counts the times the system dropped such reports
// because too many came at once; the tables stay right, short sockets may be missed.
struct TableSnapshot {
    std::array<std::vector<SocketRow>, 4> tables;
    // When the tables were read, in nanoseconds of a steady clock (0 unknown): rates are
    // the change of the counters over the time between two snapshots.
    int64_t takenAtNs = 0;
    std::array<int, 4> error{};
    std::vector<DestroyedSocket> destroyed;
    uint32_t destroyedLost = 0;

    std::vector<SocketRow>& operator[](TableKind k) { return tables[static_cast<size_t>(k)]; }
    const std::vector<SocketRow>& operator[](TableKind k) const {
        return tables[static_cast<size_t>(k)];
    }
};

// Source of socket tables with owning processes. A snapshot may be taken on any one
// thread at a time; it holds plain data and can be handed to another thread.
class IConnectionTables {
public:
    virtual ~IConnectionTables() = default;

    // Fills every table the system delivers. Tables that fail are left empty with
    // their error set; never throws.
    virtual void TakeSnapshot(TableSnapshot& out) = 0;

    // True when rows carry the owning process.
    virtual bool OwnerPidsAvailable() const = 0;

    // True when snapshots list the sockets destroyed since the previous one, so that a
    // connection that opened and closed between two snapshots is still seen. False when
    // the system cannot tell or the rights to be told are missing: such connections are
    // then missed.
    virtual bool SeesShortConnections() const { return false; }

    // The sockets of other network namespaces (containers' own), which are off until
    // switched on: snapshots then hold them too, each row with its namespace. They are
    // read in every `every`-th snapshot only (each namespace costs a whole walk of the
    // system's tables); the snapshots between repeat the rows read last.
    virtual void SetForeignNamespaces(bool on, unsigned every) {
        (void)on;
        (void)every;
    }
    // Whether snapshots carry the sockets' counters (SocketRow::traffic), where the system
    // gives them; on by default. Off, the tables cost what they cost without them.
    virtual void SetTraffic(bool on) { (void)on; }

    // The foreign namespaces seen when they were last read (0 when off or none).
    virtual size_t ForeignNamespaces() const { return 0; }
};

// The system's tables.
std::unique_ptr<IConnectionTables> CreateConnectionTables();

}  // namespace platform
