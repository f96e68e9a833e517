#include "platform/linux/ConnectionTablesLinux.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace platform {
namespace linux_impl {

int ConnectionTablesLinux::FromProcFiles(TableSnapshot& out, TableKind kind) {
    out[kind].clear();
    const int e = procNet_.Read(kind, out[kind]);
    if (e != 0) {
        out[kind].clear();
    }
    return e;
}

void ConnectionTablesLinux::ReadTables(TableSnapshot& out) {
    const bool netlink = source_ == Source::Netlink;
    // Netlink first; a table whose dump fails is read from its /proc/net file, and only
    // when that fails too does it stay empty with the dump's error.
    const auto settle = [&](TableKind kind, int netlinkError) {
        if (netlinkError == 0) {
            return;
        }
        const int fileError = FromProcFiles(out, kind);
        out.error[static_cast<size_t>(kind)] =
            fileError == 0 ? 0 : (netlink ? netlinkError : fileError);
    };

    int tcpError = netlink ? diag_.DumpTcp(out[TableKind::Tcp4], out[TableKind::Tcp6]) : ENOTSUP;
    settle(TableKind::Tcp4, tcpError);
    settle(TableKind::Tcp6, tcpError);
    settle(TableKind::Udp4, netlink ? diag_.DumpUdp(AF_INET, out[TableKind::Udp4]) : ENOTSUP);
    settle(TableKind::Udp6, netlink ? diag_.DumpUdp(AF_INET6, out[TableKind::Udp6]) : ENOTSUP);
    // After the dumps: a socket destroyed meanwhile is in both, and its entry is then
    // found by its cookie; one destroyed before is in the list alone.
    out.destroyedLost = destroyWatch_.Drain(out.destroyed);
}

ConnectionTablesLinux::ConnectionTablesLinux(Source source) : source_(source) {
    if (source_ == Source::Netlink) {
        destroyWatch_.Open();  // refused without the rights: short connections go unseen
    }
}

void ConnectionTablesLinux::SetForeignNamespaces(bool on, unsigned every) {
    foreignOn_ = on;
    foreignEvery_ = every == 0 ? 1 : every;
    sinceForeign_ = 0;
    if (!on) {
        foreign_ = TableSnapshot{};
    }
}

void ConnectionTablesLinux::AddForeign(TableSnapshot& out) {
    if (!foreignOn_) {
        return;
    }
    if (sinceForeign_ == 0) {
        namespaces_.Read(foreign_);
    }
    sinceForeign_ = (sinceForeign_ + 1) % foreignEvery_;
    for (size_t k = 0; k < out.tables.size(); ++k) {
        out.tables[k].insert(out.tables[k].end(), foreign_.tables[k].begin(),
                             foreign_.tables[k].end());
    }
}

bool ConnectionTablesLinux::StillOpen(TableKind kind, const SocketRow& row) {
    // The host's dump cannot tell about another namespace's socket.
    if (row.netns != 0) {
        return false;
    }
    if (kind == TableKind::Tcp4 || kind == TableKind::Tcp6) {
        return diag_.TcpInode(kind == TableKind::Tcp6 ? AF_INET6 : AF_INET, row) == row.inode;
    }
    // UDP sockets are few: dump the family again and look for the inode.
    recheck_.clear();
    if (diag_.DumpUdp(kind == TableKind::Udp6 ? AF_INET6 : AF_INET, recheck_) != 0) {
        return true;
    }
    for (const SocketRow& r : recheck_) {
        if (r.inode == row.inode) {
            return true;
        }
    }
    return false;
}

void ConnectionTablesLinux::TakeSnapshot(TableSnapshot& out) {
    for (size_t k = 0; k < out.tables.size(); ++k) {
        out.tables[k].clear();  // keeps the capacity of the caller's earlier snapshot
        out.error[k] = 0;
    }
    out.destroyed.clear();
    out.destroyedLost = 0;
    try {
        // The tables are dumped while the processes' descriptors are read: both are
        // nearly all system calls, and on two cores they overlap.
        std::exception_ptr dumpFailed;
        std::thread dump;
        try {
            dump = std::thread([this, &out, &dumpFailed] {
                try {
                    ReadTables(out);
                    AddForeign(out);
                } catch (...) {
                    dumpFailed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            ReadTables(out);  // no thread: one after the other
            AddForeign(out);
        }
        try {
            owners_.ReadProcesses();
        } catch (...) {
            if (dump.joinable()) {
                dump.join();
            }
            throw;
        }
        if (dump.joinable()) {
            dump.join();
        }
        if (dumpFailed) {
            std::rethrow_exception(dumpFailed);
        }
        if (source_ == Source::Netlink) {
            owners_.Match(
                out, [this](TableKind kind, const SocketRow& row) { return StillOpen(kind, row); });
        } else {
            owners_.Match(out);
        }
    } catch (const std::bad_alloc&) {
        for (size_t k = 0; k < out.tables.size(); ++k) {
            out.tables[k].clear();
            out.error[k] = ENOMEM;
        }
        out.destroyed.clear();
    }
}

}  // namespace linux_impl

std::unique_ptr<IConnectionTables> CreateConnectionTables() {
    return std::make_unique<linux_impl::ConnectionTablesLinux>();
}

}  // namespace platform
