#include "platform/linux/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/linux/ProcText.h"

namespace platform::linux_impl {
namespace {

// Every kernel TCP state from ESTABLISHED (1) to NEW_SYN_RECV (12); the later
// BOUND_INACTIVE (bound, never listened or connected) is left out as other tools do.
constexpr uint32_t kAllTcpStates = ((1u << 13) - 1) & ~1u;
constexpr uint32_t kAllUdpStates = ~0u;
constexpr size_t kReceiveBuffer = 64 * 1024;

template <typename Body>
struct NetlinkRequest {
    nlmsghdr header;
    Body body;
};

NetlinkRequest<inet_diag_req_v2> RequestV2(uint16_t type, uint16_t flags, uint32_t seq, int family,
                                           int protocol) {
    NetlinkRequest<inet_diag_req_v2> request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    request.header.nlmsg_seq = seq;
    request.body.sdiag_family = static_cast<uint8_t>(family);
    request.body.sdiag_protocol = static_cast<uint8_t>(protocol);
    request.body.idiag_states = protocol == IPPROTO_UDP ? kAllUdpStates : kAllTcpStates;
    return request;
}

}  // namespace

int32_t TcpStateFromKernel(unsigned kernelState) {
    // Indexed by the kernel's TCP_* numbers (include/net/tcp_states.h).
    static constexpr int32_t kMap[] = {
        kStateClosed,       // 0 (not used by the kernel)
        kStateEstablished,  // 1 ESTABLISHED
        kStateSynSent,      // 2 SYN_SENT
        kStateSynRcvd,      // 3 SYN_RECV
        kStateFinWait1,     // 4 FIN_WAIT1
        kStateFinWait2,     // 5 FIN_WAIT2
        kStateTimeWait,     // 6 TIME_WAIT
        kStateClosed,       // 7 CLOSE
        kStateCloseWait,    // 8 CLOSE_WAIT
        kStateLastAck,      // 9 LAST_ACK
        kStateListen,       // 10 LISTEN
        kStateClosing,      // 11 CLOSING
        kStateSynRcvd,      // 12 NEW_SYN_RECV (a request socket)
    };
    return kernelState < std::size(kMap) ? kMap[kernelState] : kStateClosed;
}

SockDiag::SockDiag() : buffer_(kReceiveBuffer) {}

int SockDiag::Open() {
    if (fd_.Valid()) {
        return 0;
    }
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.Valid()) {
        return errno;
    }
    // A dump that stalls must not hang the caller.
    timeval timeout{5, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    fd_ = std::move(fd);
    return 0;
}

int SockDiag::Fail(int error) {
    fd_.Reset();
    return error != 0 ? error : EIO;
}

int SockDiag::Request(const void* request, size_t length) {
    if (int e = Open(); e != 0) {
        return e;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        ssize_t sent = ::sendto(fd_.Get(), request, length, 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
        if (sent == static_cast<ssize_t>(length)) {
            return 0;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return Fail(sent < 0 ? errno : EIO);
    }
}

template <typename OnRow>
int SockDiag::Receive(OnRow&& onRow) {
    for (;;) {
        ssize_t got = ::recv(fd_.Get(), buffer_.data(), buffer_.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return Fail(got < 0 ? errno : EIO);
        }
        size_t offset = 0;
        const size_t end = static_cast<size_t>(got);
        while (end - offset >= sizeof(nlmsghdr)) {
            nlmsghdr header;
            std::memcpy(&header, buffer_.data() + offset, sizeof(header));
            if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > end - offset) {
                return Fail(EPROTO);
            }
            const uint8_t* payload = buffer_.data() + offset + NLMSG_HDRLEN;
            const size_t payloadLength = header.nlmsg_len - NLMSG_HDRLEN;
            offset += NLMSG_ALIGN(header.nlmsg_len);
            if (header.nlmsg_seq != seq_) {
                continue;  // left over from an earlier, abandoned request
            }
            if (header.nlmsg_type == NLMSG_DONE) {
                int status = 0;
                if (payloadLength >= sizeof(status)) {
                    std::memcpy(&status, payload, sizeof(status));
                }
                return status < 0 ? Fail(-status) : 0;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                // Also the acknowledgement of a request, with error 0.
                nlmsgerr error{};
                std::memcpy(&error, payload, std::min(payloadLength, sizeof(error)));
                return error.error < 0 ? Fail(-error.error) : 0;
            }
            if (payloadLength >= sizeof(inet_diag_msg)) {
                inet_diag_msg msg;
                std::memcpy(&msg, payload, sizeof(msg));
                onRow(msg);
            }
        }
    }
}

int SockDiag::ReceiveDump(bool udp, std::vector<SocketRow>& v4, std::vector<SocketRow>& v6) {
    return Receive([&](const inet_diag_msg& msg) {
        const bool ipv6 = msg.idiag_family == AF_INET6;
        if (!ipv6 && msg.idiag_family != AF_INET) {
            return;
        }
        SocketRow& row = (ipv6 ? v6 : v4).emplace_back();
        const size_t addressBytes = ipv6 ? 16 : 4;
        std::memcpy(row.localAddr.data(), msg.id.idiag_src, addressBytes);
        row.localPort = msg.id.idiag_sport;
        if (udp) {
            row.state = kStateListen;
        } else {
            std::memcpy(row.remoteAddr.data(), msg.id.idiag_dst, addressBytes);
            row.remotePort = msg.id.idiag_dport;
            row.state = TcpStateFromKernel(msg.idiag_state);
        }
        row.inode = msg.idiag_inode;
    });
}

namespace {

// "inuse" plus "tw" of the line starting with `key` in a /proc/net/sockstat file: about
// the number of rows a dump of that protocol gives; 0 when unknown.
size_t SockstatRows(const char* path, std::string_view key) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return 0;
    }
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return 0;
    }
    std::string_view line(text);
    line = line.substr(at + key.size());
    line = line.substr(0, line.find('\n'));
    size_t rows = 0;
    for (std::string_view name = NextField(line); !name.empty(); name = NextField(line)) {
        const std::string_view value = NextField(line);
        size_t n = 0;
        if ((name == "inuse" || name == "tw") &&
            std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc()) {
            rows += n;
        }
    }
    // Only a hint: a wild figure reserves no more than a few million rows.
    return std::min<size_t>(rows, size_t{1} << 22);
}

// Room in empty vectors for the rows the kernel counts, so that a first dump does not grow
// them step by step; a kept snapshot has the room already.
void ReserveTcp(std::vector<SocketRow>& v4, std::vector<SocketRow>& v6) {
    if (v4.capacity() == 0) {
        v4.reserve(SockstatRows("/proc/net/sockstat", "TCP:"));
    }
    if (v6.capacity() == 0) {
        v6.reserve(SockstatRows("/proc/net/sockstat6", "TCP6:"));
    }
}

}  // namespace

int SockDiag::DumpTcp(std::vector<SocketRow>& v4, std::vector<SocketRow>& v6) {
    ReserveTcp(v4, v6);
    if (!compatTcpRefused_) {
        // The older request walks both families in one pass of the kernel's tables.
        NetlinkRequest<inet_diag_req> request{};
        request.header.nlmsg_len = sizeof(request);
        request.header.nlmsg_type = TCPDIAG_GETSOCK;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++seq_;
        request.body.idiag_family = AF_INET;
        request.body.idiag_states = kAllTcpStates;
        int e = Request(&request, sizeof(request));
        if (e == 0) {
            e = ReceiveDump(false, v4, v6);
        }
        if (e == 0) {
            return 0;
        }
        if (e != EINVAL && e != EOPNOTSUPP && e != ENOENT) {
            return e;
        }
        compatTcpRefused_ = true;
        v4.clear();
        v6.clear();
    }
    for (int family : {AF_INET, AF_INET6}) {
        if (int e = Dump(family, IPPROTO_TCP, v4, v6); e != 0) {
            return e;
        }
    }
    return 0;
}

int SockDiag::DumpUdp(int family, std::vector<SocketRow>& rows) {
    // The request names one family, so only that family's vector is filled.
    std::vector<SocketRow> none;
    return family == AF_INET6 ? Dump(family, IPPROTO_UDP, none, rows)
                              : Dump(family, IPPROTO_UDP, rows, none);
}

int SockDiag::Dump(int family, int protocol, std::vector<SocketRow>& v4,
                   std::vector<SocketRow>& v6) {
    auto request = RequestV2(SOCK_DIAG_BY_FAMILY, NLM_F_DUMP, ++seq_, family, protocol);
    int e = Request(&request, sizeof(request));
    return e != 0 ? e : ReceiveDump(protocol == IPPROTO_UDP, v4, v6);
}

int SockDiag::RequestExact(uint16_t type, int family, const SocketRow& row) {
    auto request = RequestV2(type, NLM_F_ACK, ++seq_, family, IPPROTO_TCP);
    const size_t addressBytes = family == AF_INET6 ? 16 : 4;
    std::memcpy(request.body.id.idiag_src, row.localAddr.data(), addressBytes);
    std::memcpy(request.body.id.idiag_dst, row.remoteAddr.data(), addressBytes);
    request.body.id.idiag_sport = row.localPort;
    request.body.id.idiag_dport = row.remotePort;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return Request(&request, sizeof(request));
}

uint64_t SockDiag::TcpInode(int family, const SocketRow& row) {
    uint64_t inode = 0;
    if (RequestExact(SOCK_DIAG_BY_FAMILY, family, row) != 0 ||
        Receive([&](const inet_diag_msg& msg) { inode = msg.idiag_inode; }) != 0) {
        return 0;
    }
    return inode;
}

int SockDiag::DestroyTcp(int family, const SocketRow& row) {
    const int e = RequestExact(SOCK_DESTROY, family, row);
    return e != 0 ? e : Receive([](const inet_diag_msg&) {});
}

}  // namespace platform::linux_impl
