/*
 * Fills a snapshot of the system's TCP and UDP socket tables, for IPv4 and IPv6, with each row's
 * owning process id. TakeSnapshot reads each of the four tables through ReadIpHelperTable into one
 * reused buffer. It hands the raw bytes to TranslateIpHelperTable, which reads them by the layout
 * the static_asserts pin down. A failure in one table is recorded in that table's error slot, and
 * the other tables are still read.
 */
#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <vector>

#include "platform/ConnectionTables.h"
#include "platform/common/IpHelperRows.h"
#include "platform/windows/IpHelperTables.h"

namespace platform {

// The byte layout the translation reads is the system's own.
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == iphelper::kTcp4RowSize);
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == iphelper::kTcp6RowSize);
static_assert(sizeof(MIB_UDPROW_OWNER_PID) == iphelper::kUdp4RowSize);
static_assert(sizeof(MIB_UDP6ROW_OWNER_PID) == iphelper::kUdp6RowSize);
static_assert(offsetof(MIB_TCPTABLE_OWNER_PID, table) == iphelper::kCountSize);
static_assert(offsetof(MIB_TCP6TABLE_OWNER_PID, table) == iphelper::kCountSize);
static_assert(offsetof(MIB_UDPTABLE_OWNER_PID, table) == iphelper::kCountSize);
static_assert(offsetof(MIB_UDP6TABLE_OWNER_PID, table) == iphelper::kCountSize);
// Field offsets inside the IPv6 rows that the translation relies on, checked against the system's
// structures at compile time.
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwState) == 48);
static_assert(offsetof(MIB_UDP6ROW_OWNER_PID, dwLocalPort) == 20);

namespace {

class ConnectionTablesWindows final : public IConnectionTables {
public:
    void TakeSnapshot(TableSnapshot& out) override {
        // Destroyed sockets are not reported here, so the list and its lost count are emptied on
        // each snapshot.
        out.destroyed.clear();
        out.destroyedLost = 0;
        // k walks the TableKind values 0 to 3; the two Tcp kinds use the TCP call, the others the
        // UDP call.
        for (int k = 0; k < 4; ++k) {
            const auto kind = static_cast<TableKind>(k);
            out[kind].clear();
            const bool tcp = kind == TableKind::Tcp4 || kind == TableKind::Tcp6;
            const ULONG family =
                (kind == TableKind::Tcp4 || kind == TableKind::Udp4) ? AF_INET : AF_INET6;
            const DWORD result =
                tcp ? win::ReadIpHelperTable(family, TCP_TABLE_OWNER_PID_ALL, buffer_)
                    : win::ReadIpHelperTable(family, UDP_TABLE_OWNER_PID, buffer_);
            if (result != NO_ERROR) {
                // The system's error code is kept as is, and that kind's row list stays empty.
                out.error[static_cast<size_t>(k)] = static_cast<int>(result);
                continue;
            }
            // Zero marks success; a table whose bytes don't translate is marked
            // ERROR_INVALID_DATA.
            out.error[static_cast<size_t>(k)] =
                TranslateIpHelperTable(kind, buffer_.data(), buffer_.size(), out[kind])
                    ? 0
                    : static_cast<int>(ERROR_INVALID_DATA);
        }
    }

    // Every row of the OWNER_PID tables carries the PID of its owner.
    bool OwnerPidsAvailable() const override { return true; }

private:
    // Kept across tables and snapshots, so a buffer that has grown is not reallocated each time.
    std::vector<uint8_t> buffer_;
};

}  // namespace

namespace win {

namespace {

// Calls read(data, &size) until the buffer holds the whole table.
template <class Read>
DWORD ReadGrowing(std::vector<uint8_t>& buffer, Read read) {
    // Starting as if the buffer were too small makes the first pass run.
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        // An empty buffer passes null, so the call only reports the size it needs.
        result = read(buffer.empty() ? nullptr : buffer.data(), &size);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            // The table can grow between calls as sockets open, so a quarter more plus 1024 bytes
            // is allowed: a reported 8000 bytes becomes 11024.
            buffer.resize(size + size / 4 + 1024);
        } else if (result == NO_ERROR) {
            // The buffer takes the size left in size, which the translation then uses as the
            // table's length.
            buffer.resize(size);
        }
    }
    // If the buffer is still too small after eight passes, ERROR_INSUFFICIENT_BUFFER is returned.
    return result;
}

}  // namespace

DWORD ReadIpHelperTable(ULONG family, TCP_TABLE_CLASS table, std::vector<uint8_t>& buffer) {
    return ReadGrowing(buffer, [&](void* data, DWORD* size) {
        // FALSE asks for unsorted rows; the final 0 is a reserved argument.
        return GetExtendedTcpTable(data, size, FALSE, family, table, 0);
    });
}

DWORD ReadIpHelperTable(ULONG family, UDP_TABLE_CLASS table, std::vector<uint8_t>& buffer) {
    return ReadGrowing(buffer, [&](void* data, DWORD* size) {
        return GetExtendedUdpTable(data, size, FALSE, family, table, 0);
    });
}

}  // namespace win

std::unique_ptr<IConnectionTables> CreateConnectionTables() {
    return std::make_unique<ConnectionTablesWindows>();
}

}  // namespace platform
