#pragma once

#include <memory>

#include "platform/ConnectionTables.h"
#include "platform/linux/NamespaceTables.h"
#include "platform/linux/ProcNetTables.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/SocketOwners.h"

namespace platform::linux_impl {

// The kernel's socket tables through NETLINK_SOCK_DIAG, with /proc/net as the fallback
// for a table whose dump is refused, and owning processes from /proc/<pid>/fd.
class ConnectionTablesLinux final : public IConnectionTables {
public:
    enum class Source { Netlink, ProcFiles };

    // With netlink, subscribes to the kernel's reports of destroyed sockets where the
    // rights allow it.
    explicit ConnectionTablesLinux(Source source = Source::Netlink);

    void TakeSnapshot(TableSnapshot& out) override;
    bool OwnerPidsAvailable() const override { return true; }
    bool SeesShortConnections() const override { return destroyWatch_.Active(); }
    void SetForeignNamespaces(bool on, unsigned every) override;
    void SetTraffic(bool on) override { diag_.SetTraffic(on); }
    size_t ForeignNamespaces() const override { return foreignOn_ ? namespaces_.Count() : 0; }

    // What the owner lookup of the last snapshot had to do.
    const SocketOwners::Stats& LastOwnerStats() const { return owners_.LastStats(); }

private:
    void ReadTables(TableSnapshot& out);
    int FromProcFiles(TableSnapshot& out, TableKind kind);
    bool StillOpen(TableKind kind, const SocketRow& row);
    void AddForeign(TableSnapshot& out);

    Source source_;
    SockDiag diag_;
    DestroyWatch destroyWatch_;
    ProcNetTables procNet_;
    SocketOwners owners_;
    std::vector<SocketRow> recheck_;
    NamespaceTables namespaces_;
    TableSnapshot foreign_;  // the foreign rows read last
    bool foreignOn_ = false;
    unsigned foreignEvery_ = 1;
    unsigned sinceForeign_ = 0;
};

}  // namespace platform::linux_impl
