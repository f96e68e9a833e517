#pragma once

// Loopback sockets, snapshots and child processes for the tests that use real sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ConnectionTables.h"
#include "platform/linux/UniqueFd.h"

namespace testing_loopback {

using platform::SocketRow;
using platform::TableKind;
using platform::TableSnapshot;
using platform::linux_impl::UniqueFd;

struct Endpoint {
    int family = AF_INET;
    std::array<uint8_t, 16> addr{};
    uint16_t port = 0;  // network byte order
};

inline sockaddr_storage LoopbackAddress(int family, uint16_t port = 0) {
    sockaddr_storage ss{};
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = port;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = port;
    }
    return ss;
}

inline socklen_t AddressLength(int family) {
    return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

inline Endpoint FromSockaddr(const sockaddr_storage& ss) {
    Endpoint e;
    e.family = ss.ss_family;
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        std::memcpy(e.addr.data(), &a->sin6_addr, 16);
        e.port = a->sin6_port;
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        std::memcpy(e.addr.data(), &a->sin_addr, 4);
        e.port = a->sin_port;
    }
    return e;
}

inline Endpoint LocalOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return FromSockaddr(ss);
}

inline Endpoint PeerOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return FromSockaddr(ss);
}

// A TCP listener on the loopback address of the family; port 0 picks a free one.
inline UniqueFd Listen(int family, uint16_t port = 0) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_storage ss = LoopbackAddress(family, port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&ss), AddressLength(family)) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        return UniqueFd();
    }
    return fd;
}

// A dual-stack TCP listener (IPv6, IPv4 accepted as ::ffff:a.b.c.d) on the IPv4 loopback
// address in its mapped form; a free port. IPv4 clients connect to 127.0.0.1.
inline UniqueFd ListenDualStack() {
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int off = 0;
    ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&mapped), sizeof(mapped)) != 0 ||
        ::listen(fd.Get(), 64) != 0) {
        return UniqueFd();
    }
    return fd;
}

inline UniqueFd ConnectTo(int family, const Endpoint& to) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage ss = LoopbackAddress(family, to.port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&ss), AddressLength(family)) != 0) {
        return UniqueFd();
    }
    return fd;
}

// An established loopback connection with both of its ends.
struct Pair {
    UniqueFd listener, client, server;
};

inline Pair Connect(int family) {
    Pair p;
    p.listener = Listen(family);
    p.client = ConnectTo(family, LocalOf(p.listener.Get()));
    p.server = UniqueFd(::accept4(p.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    return p;
}

inline UniqueFd UdpSocket(int family, bool connected) {
    UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage ss = LoopbackAddress(family, 0);
    ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&ss), AddressLength(family));
    if (connected) {
        sockaddr_storage to = LoopbackAddress(family, htons(9));
        ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), AddressLength(family));
    }
    return fd;
}

// Sends `bytes` bytes on a stream socket; false when it fails first.
inline bool WriteAll(int fd, size_t bytes) {
    std::vector<char> chunk(16384, 'x');
    while (bytes > 0) {
        const ssize_t n = ::send(fd, chunk.data(), std::min(bytes, chunk.size()), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `bytes` bytes from a stream socket; false when it ends or fails first.
inline bool ReadExactly(int fd, size_t bytes) {
    std::vector<char> chunk(65536);
    while (bytes > 0) {
        const ssize_t n = ::recv(fd, chunk.data(), std::min(bytes, chunk.size()), 0);
        if (n <= 0) {
            return false;
        }
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Sends `bytes` bytes from the `from` end of a connection and reads them all at the `to`
// end meanwhile (on a thread of its own, so that neither waits on a full buffer).
inline bool Transfer(int from, int to, size_t bytes) {
    bool read = false;
    std::thread reader([&read, to, bytes] { read = ReadExactly(to, bytes); });
    const bool written = WriteAll(from, bytes);
    if (!written) {
        ::shutdown(to, SHUT_RD);  // the reader waits for bytes that never come
    }
    reader.join();
    return written && read;
}

inline TableKind TcpTable(int family) {
    return family == AF_INET6 ? TableKind::Tcp6 : TableKind::Tcp4;
}
inline TableKind UdpTable(int family) {
    return family == AF_INET6 ? TableKind::Udp6 : TableKind::Udp4;
}

// The row with these endpoints; a null remote matches any remote end.
inline std::optional<SocketRow> FindRow(const TableSnapshot& snap, TableKind kind,
                                        const Endpoint& local, const Endpoint* remote) {
    for (const SocketRow& row : snap[kind]) {
        if (row.localAddr == local.addr && row.localPort == local.port &&
            (remote == nullptr ||
             (row.remoteAddr == remote->addr && row.remotePort == remote->port))) {
            return row;
        }
    }
    return std::nullopt;
}

// Takes snapshots until done(snapshot) holds or about three seconds have passed.
inline bool WaitFor(platform::IConnectionTables& tables, TableSnapshot& snap,
                    const std::function<bool(const TableSnapshot&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        tables.TakeSnapshot(snap);
        if (done(snap)) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The system's tables with only the rows of this process's loopback sockets: a test on real
// sockets sees the sockets it made, however many others the machine holds. Rows without a
// known owner (TIME_WAIT remains) and the reports of destroyed sockets are left out.
class OwnLoopbackTables : public platform::IConnectionTables {
public:
    OwnLoopbackTables() : system_(platform::CreateConnectionTables()) {}

    void TakeSnapshot(TableSnapshot& out) override {
        system_->TakeSnapshot(out);
        const uint32_t self = static_cast<uint32_t>(::getpid());
        for (size_t k = 0; k < out.tables.size(); ++k) {
            const bool v4 = k == static_cast<size_t>(TableKind::Tcp4) ||
                            k == static_cast<size_t>(TableKind::Udp4);
            std::erase_if(out.tables[k], [self, v4](const SocketRow& row) {
                return row.pid != self || !IsLoopback(row.localAddr, v4);
            });
        }
        out.destroyed.clear();
        out.destroyedLost = 0;
    }
    bool OwnerPidsAvailable() const override { return system_->OwnerPidsAvailable(); }
    void SetTraffic(bool on) override { system_->SetTraffic(on); }

private:
    static bool IsLoopback(const std::array<uint8_t, 16>& addr, bool v4) {
        static constexpr std::array<uint8_t, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xFF, 0xFF};
        static constexpr std::array<uint8_t, 16> kV6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
        if (v4) {
            return addr[0] == 127;
        }
        return addr == kV6 ||
               (std::equal(kMapped.begin(), kMapped.end(), addr.begin()) && addr[12] == 127);
    }

    std::unique_ptr<platform::IConnectionTables> system_;
};

// A forked child that runs body(toParent) and then waits until it is told to end (its
// end of the pipe from the parent closes) or killed. The child is killed and reaped when
// the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<void(int toParent)>& body) {
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            body(up[1]);
            char c;
            while (::read(down[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_.Reset(up[0]);
        toChild_.Reset(down[1]);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    pid_t Pid() const { return pid_; }
    int FromChild() const { return fromChild_.Get(); }

    // Reads exactly n bytes the child wrote (false on end or error).
    bool Read(void* data, size_t n) {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            ssize_t got = ::read(fromChild_.Get(), p, n);
            if (got <= 0) {
                return false;
            }
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    // Kills the child and waits for it; returns the wait status.
    int Kill() {
        int status = 0;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

    // Waits for a child that ends by itself; returns the wait status.
    int Wait() {
        int status = 0;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_ = -1;
    UniqueFd fromChild_, toChild_;
};

}  // namespace testing_loopback
