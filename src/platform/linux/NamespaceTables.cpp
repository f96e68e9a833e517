/*
 * Gathers the socket tables of network namespaces other than this process's own. Read walks /proc,
 * groups processes by the inode of their namespace and forgets any namespace with no process left.
 * It then calls ReadSpace for each namespace that remains. ReadSpace skips a namespace whose
 * sockstat counters show no TCP or UDP socket, dumps through a netlink diagnostics socket created
 * inside the namespace by a helper thread, and falls back to the /proc/PID/net text tables.
 * Diagnostics sockets persist in spaces_ across calls and are dropped after a failed dump.
 */
#include "platform/linux/NamespaceTables.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <thread>

#include "platform/linux/ProcNetTables.h"
#include "platform/linux/ProcText.h"

namespace platform::linux_impl {

namespace {

// A diagnostics socket made inside the namespace of `pid`, expected to be `id`: a helper
// thread enters the namespace (only its own view changes) and makes the socket, which
// stays in that namespace for its life. Invalid when refused or the process moved on.
UniqueFd SocketInside(uint32_t pid, uint32_t id, bool& refused) {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    UniqueFd ns(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Comparing the inode of the opened descriptor with id ties the socket to the namespace that
    // Read saw, even if the PID has been reused since.
    if (!ns.Valid() || ::fstat(ns.Get(), &st) != 0 || st.st_ino != id) {
        return UniqueFd();
    }
    int made = -1;
    int error = 0;
    try {
        // setns here changes only the helper thread's namespace. join must come before made and
        // error are read.
        std::thread helper([&] {
            if (::setns(ns.Get(), CLONE_NEWNET) != 0) {
                error = errno;
                return;
            }
            made = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        });
        helper.join();
    } catch (const std::system_error&) {
        return UniqueFd();
    }
    // Only EPERM counts as refused, so other failures still let the next namespace be tried. The
    // early returns above leave refused untouched.
    refused = error == EPERM;
    return UniqueFd(made);
}

// Whether the namespace of `pid` holds TCP and UDP sockets, as its own counters say: a dump
// of a protocol it holds none of would walk the kernel's whole table for nothing (an idle
// container, a sandbox without network). Both true when the counters cannot be read.
struct Held {
    bool tcp = true;
    bool udp = true;
};
Held SocketsHeld(uint32_t pid) {
    const std::string v4 = "/proc/" + std::to_string(pid) + "/net/sockstat";
    const std::string v6 = v4 + "6";
    Held held;
    // If the counters cannot be read, both flags stay true and the namespace is dumped anyway.
    if (::access(v4.c_str(), R_OK) != 0) {
        return held;
    }
    size_t tcp = SockstatRows(v4.c_str(), "TCP:");
    size_t udp = SockstatRows(v4.c_str(), "UDP:");
    // IPv6 counts are added only when sockstat6 is readable.
    if (::access(v6.c_str(), R_OK) == 0) {
        tcp += SockstatRows(v6.c_str(), "TCP6:");
        udp += SockstatRows(v6.c_str(), "UDP6:");
    }
    held.tcp = tcp != 0;
    held.udp = udp != 0;
    return held;
}

}  // namespace

NamespaceTables::NamespaceTables() : own_(NamespaceOf(static_cast<uint32_t>(::getpid()))) {}

uint32_t NamespaceTables::NamespaceOf(uint32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    char link[64];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    // "net:[4026531840]"
    constexpr std::string_view kPrefix = "net:[";
    // A link that fills the whole 64-byte buffer may be truncated, so it is rejected.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
        return 0;
    }
    const std::string_view text(link, static_cast<size_t>(n));
    if (!text.starts_with(kPrefix) || !text.ends_with(']')) {
        return 0;
    }
    uint32_t id = 0;
    const char* first = text.data() + kPrefix.size();
    const char* last = text.data() + text.size() - 1;
    // Parsing stops at the closing ']', and r.ptr == last requires digits all the way up to it. An
    // id that overflows uint32_t yields 0.
    const auto r = std::from_chars(first, last, id);
    return r.ec == std::errc() && r.ptr == last ? id : 0;
}

void NamespaceTables::Read(TableSnapshot& out) {
    for (size_t k = 0; k < out.tables.size(); ++k) {
        out.tables[k].clear();
        out.error[k] = 0;
    }
    // seen is cleared on every known namespace first, so the erase_if after the walk drops those
    // no process lives in now.
    for (auto& [id, space] : spaces_) {
        space.seen = false;
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* e = ::readdir(proc)) {
        uint32_t pid = 0;
        const std::string_view name = e->d_name;
        const auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (r.ec != std::errc() || r.ptr != name.data() + name.size()) {
            continue;
        }
        const uint32_t id = NamespaceOf(pid);
        if (id == 0 || id == own_) {
            continue;
        }
        // The first process found in a namespace becomes its pid for this Read.
        Space& space = spaces_[id];
        if (!space.seen) {
            space.seen = true;
            space.pid = pid;
        }
    }
    ::closedir(proc);
    std::erase_if(spaces_, [](const auto& item) { return !item.second.seen; });
    for (auto& [id, space] : spaces_) {
        ReadSpace(id, space, out);
    }
}

void NamespaceTables::ReadSpace(uint32_t id, Space& space, TableSnapshot& out) {
    const Held held = SocketsHeld(space.pid);
    if (!held.tcp && !held.udp) {
        return;
    }
    // Once refused, mayEnter_ stays false for this object's life, so namespaces without a kept
    // socket go straight to the text tables.
    if (!space.diag && mayEnter_) {
        bool refused = false;
        UniqueFd fd = SocketInside(space.pid, id, refused);
        mayEnter_ = !refused;
        if (fd.Valid()) {
            space.diag = std::make_unique<SockDiag>(std::move(fd));
        }
    }
    // These are the row counts before this namespace. They let the partial rows of a failed dump
    // be cut back, and they let only this namespace's rows be tagged.
    const size_t before[4] = {out.tables[0].size(), out.tables[1].size(), out.tables[2].size(),
                              out.tables[3].size()};
    bool read = false;
    if (space.diag) {
        // A protocol that is not held counts as read, and the && chain stops at the first dump
        // that fails.
        read =
            (!held.tcp || space.diag->DumpTcp(out[TableKind::Tcp4], out[TableKind::Tcp6]) == 0) &&
            (!held.udp || (space.diag->DumpUdp(AF_INET, out[TableKind::Udp4]) == 0 &&
                           space.diag->DumpUdp(AF_INET6, out[TableKind::Udp6]) == 0));
        if (!read) {
            space.diag.reset();  // made anew inside next time
        }
    }
    // The fallback reads all four files whatever held says.
    if (!read) {
        for (size_t k = 0; k < 4; ++k) {
            out.tables[k].resize(before[k]);
        }
        // kFiles is indexed by k and cast to TableKind, so its order must follow the values of
        // that enum.
        static constexpr const char* kFiles[] = {"tcp", "tcp6", "udp", "udp6"};
        std::string text;
        for (size_t k = 0; k < 4; ++k) {
            const std::string path = "/proc/" + std::to_string(space.pid) + "/net/" + kFiles[k];
            if (ReadWholeFile(path.c_str(), text)) {
                ProcNetTables::Parse(text, static_cast<TableKind>(k), out.tables[k]);
            }
        }
    }
    // pid is only some member of the namespace, not the socket's holder, so the owner is marked
    // unknown.
    for (size_t k = 0; k < 4; ++k) {
        for (size_t i = before[k]; i < out.tables[k].size(); ++i) {
            out.tables[k][i].netns = id;
            out.tables[k][i].pid = kUnknownPid;
        }
    }
}

}  // namespace platform::linux_impl
