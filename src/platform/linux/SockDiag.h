#pragma once

#include <linux/inet_diag.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ConnectionTables.h"
#include "platform/linux/UniqueFd.h"

namespace platform::linux_impl {

// The program's state number (1..12) for a kernel TCP state (TCP_ESTABLISHED ...).
int32_t TcpStateFromKernel(unsigned kernelState);

// "inuse" plus "tw" of the line starting with `key` ("TCP:", "UDP6:" ...) in a sockstat
// file of /proc: about the number of rows a dump of that protocol and family gives, as the
// namespace of the file's reader counts them; 0 when unknown.
size_t SockstatRows(const char* path, std::string_view key);

// Reads the attributes of one socket's message that a row keeps: its control group and,
// where asked for, its counters. An attribute shorter or longer than expected gives what it
// holds whole; a malformed one ends the walk.
void ReadSocketAttributes(const uint8_t* attributes, size_t length, bool udp, SocketRow& row);

// A NETLINK_SOCK_DIAG socket: dumps of the kernel's TCP and UDP socket tables and the
// removal of one TCP socket. Every call returns 0 or an errno value; after a failure the
// netlink socket is dropped and the next call opens a fresh one.
class SockDiag {
public:
    SockDiag();
    // Uses a diagnostics socket made elsewhere (inside another network namespace): after a
    // failure it is not replaced, every later call fails with ENOTCONN.
    explicit SockDiag(UniqueFd socket);

    // Whether dumps carry the sockets' counters (on by default).
    void SetTraffic(bool on) { traffic_ = on; }
    bool Traffic() const { return traffic_; }

    // All TCP sockets of both families, IPv4 rows into v4 and IPv6 rows into v6.
    int DumpTcp(std::vector<SocketRow>& v4, std::vector<SocketRow>& v6);
    // All bound UDP sockets of one family (AF_INET or AF_INET6), each as a LISTEN row with
    // a zero remote end.
    int DumpUdp(int family, std::vector<SocketRow>& rows);
    // The inode of the open TCP socket with the row's endpoints, or 0 when there is none.
    uint64_t TcpInode(int family, const SocketRow& row);
    // The cookie of the connected TCP socket (neither LISTEN nor TIME_WAIT) with exactly
    // the row's endpoints; ENOENT when there is none.
    int FindConnectedTcp(int family, const SocketRow& row, uint64_t& cookie);
    // Aborts the TCP socket with the row's endpoints and cookie (the peer sees a reset);
    // a socket with other endpoints or another cookie is left alone (ENOENT or ESTALE).
    // A row without a cookie is refused (EINVAL).
    int DestroyTcp(int family, const SocketRow& row);

private:
    int Open();
    int Request(const void* request, size_t length);
    int Dump(int family, int protocol, std::vector<SocketRow>& v4, std::vector<SocketRow>& v6);
    int ReceiveDump(bool udp, std::vector<SocketRow>& v4, std::vector<SocketRow>& v6);
    template <typename OnRow>
    int Receive(OnRow&& onRow);
    int Fail(int error);
    // Sends a request about the one TCP socket with the row's endpoints.
    int RequestExact(uint16_t type, int family, const SocketRow& row);

    UniqueFd fd_;
    uint32_t seq_ = 0;
    bool compatTcpRefused_ = false;
    bool given_ = false;
    bool traffic_ = true;
    std::vector<uint8_t> buffer_;
};

// A NETLINK_SOCK_DIAG socket subscribed to the kernel's reports of destroyed TCP and UDP
// sockets (both families), read without waiting. The kernel lets only holders of
// CAP_NET_ADMIN subscribe.
class DestroyWatch {
public:
    // Subscribes; 0, or the errno value of the refusal (EPERM without the rights).
    int Open();
    bool Active() const { return fd_.Valid(); }
    // Appends the sockets reported destroyed since the last drain, in the order reported,
    // each without inode and owner; returns how many times reports were dropped meanwhile
    // because too many came.
    uint32_t Drain(std::vector<DestroyedSocket>& out);

private:
    UniqueFd fd_;
    std::vector<uint8_t> buffer_;
};

}  // namespace platform::linux_impl
