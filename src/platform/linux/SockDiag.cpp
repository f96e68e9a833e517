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
#include <optional>

#include "platform/linux/ProcText.h"
#include "platform/linux/SocketCounters.h"

namespace platform::linux_impl {
namespace {

// Every kernel TCP state from ESTABLISHED (1) to NEW_SYN_RECV (12); the later
// BOUND_INACTIVE (bound, never listened or connected) is left out as other tools do.
constexpr uint32_t kAllTcpStates = ((1u << 13) - 1) & ~1u;
constexpr uint32_t kAllUdpStates = ~0u;
constexpr size_t kReceiveBuffer = 64 * 1024;
// A report of a destroyed socket takes about 400 bytes of the receive buffer.
constexpr int kWatchBuffer = 4 * 1024 * 1024;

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

uint8_t ExtensionBit(int attribute) {
    return static_cast<uint8_t>(1u << (attribute - 1));
}

// The extensions a dump asks for: TCP's counters and congestion control, UDP's memory
// figures (its drops).
uint8_t Extensions(bool udp, bool traffic) {
    if (!traffic) {
        return 0;
    }
    return udp ? ExtensionBit(INET_DIAG_SKMEMINFO)
               : static_cast<uint8_t>(ExtensionBit(INET_DIAG_INFO) | ExtensionBit(INET_DIAG_CONG));
}

uint64_t CookieOf(const inet_diag_msg& msg) {
    return uint64_t{msg.id.idiag_cookie[0]} | (uint64_t{msg.id.idiag_cookie[1]} << 32);
}

// Calls onMessage(header, payload, payloadLength) for each netlink message of a datagram
// until it returns false; false when a message's length does not fit the datagram.
template <typename OnMessage>
bool ForEachMessage(const uint8_t* data, size_t end, OnMessage&& onMessage) {
    size_t offset = 0;
    while (end - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + offset, sizeof(header));
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > end - offset) {
            return false;
        }
        const uint8_t* payload = data + offset + NLMSG_HDRLEN;
        const size_t payloadLength = header.nlmsg_len - NLMSG_HDRLEN;
        offset = std::min<size_t>(end, offset + NLMSG_ALIGN(header.nlmsg_len));
        if (!onMessage(header, payload, payloadLength)) {
            return true;
        }
    }
    return true;
}

// The payload of the first attribute of this type among a message's attributes, or null;
// `length` gets its size.
const uint8_t* FindAttribute(const uint8_t* attributes, size_t length, uint16_t type,
                             size_t& payloadLength) {
    while (length >= sizeof(nlattr)) {
        nlattr attribute;
        std::memcpy(&attribute, attributes, sizeof(attribute));
        if (attribute.nla_len < sizeof(nlattr) || attribute.nla_len > length) {
            return nullptr;
        }
        if ((attribute.nla_type & NLA_TYPE_MASK) == type) {
            payloadLength = attribute.nla_len - NLA_HDRLEN;
            return attributes + NLA_HDRLEN;
        }
        const size_t step = std::min<size_t>(NLA_ALIGN(attribute.nla_len), length);
        attributes += step;
        length -= step;
    }
    return nullptr;
}

// The protocol named by the INET_DIAG_PROTOCOL attribute among a message's attributes.
bool ProtocolOf(const uint8_t* attributes, size_t length, uint8_t& protocol) {
    size_t size = 0;
    const uint8_t* p = FindAttribute(attributes, length, INET_DIAG_PROTOCOL, size);
    if (p == nullptr || size < 1) {
        return false;
    }
    protocol = *p;
    return true;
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

void ReadSocketAttributes(const uint8_t* attributes, size_t length, bool udp, SocketRow& row) {
    while (length >= sizeof(nlattr)) {
        nlattr attribute;
        std::memcpy(&attribute, attributes, sizeof(attribute));
        if (attribute.nla_len < sizeof(nlattr) || attribute.nla_len > length) {
            return;
        }
        const uint8_t* payload = attributes + NLA_HDRLEN;
        const size_t size = attribute.nla_len - NLA_HDRLEN;
        switch (attribute.nla_type & NLA_TYPE_MASK) {
            case INET_DIAG_CGROUP_ID:
                // Before 5.9, or for a TIME_WAIT or request socket, there is none.
                if (size >= sizeof(row.cgroupId)) {
                    std::memcpy(&row.cgroupId, payload, sizeof(row.cgroupId));
                }
                break;
            case INET_DIAG_INFO:
                if (!udp) {
                    ReadTcpInfo(payload, size, row.traffic);
                }
                break;
            case INET_DIAG_CONG:
                ReadCongestion(payload, size, row.traffic);
                break;
            case INET_DIAG_SKMEMINFO:
                ReadSkMemInfo(payload, size, row.traffic);
                break;
            default:
                break;
        }
        const size_t step = std::min<size_t>(NLA_ALIGN(attribute.nla_len), length);
        attributes += step;
        length -= step;
    }
}

namespace {

// Fills a row from a message about one socket of the given protocol.
void RowFrom(const inet_diag_msg& msg, bool udp, SocketRow& row) {
    const size_t addressBytes = msg.idiag_family == AF_INET6 ? 16 : 4;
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
    row.cookie = CookieOf(msg);
}

// The queues the message itself carries: for a connection its unread and its unacknowledged
// bytes, for a UDP socket the memory its queued datagrams take. A listener's figures are
// its backlog, not bytes.
void QueuesFrom(const inet_diag_msg& msg, bool udp, SocketRow& row) {
    const int32_t state = TcpStateFromKernel(msg.idiag_state);
    if (udp || (state != kStateListen && state != kStateTimeWait && state != kStateSynRcvd)) {
        row.traffic.receiveQueue = msg.idiag_rqueue;
        row.traffic.sendQueue = msg.idiag_wqueue;
        row.traffic.fields |= kTrafficQueues;
    }
}

// A dump that stalls must not hang the caller.
void SetReceiveTimeout(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

}  // namespace

SockDiag::SockDiag() : buffer_(kReceiveBuffer) {}

SockDiag::SockDiag(UniqueFd socket)
    : fd_(std::move(socket)), given_(true), buffer_(kReceiveBuffer) {
    SetReceiveTimeout(fd_.Get());
}

int SockDiag::Open() {
    if (fd_.Valid()) {
        return 0;
    }
    if (given_) {
        return ENOTCONN;
    }
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.Valid()) {
        return errno;
    }
    SetReceiveTimeout(fd.Get());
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
        std::optional<int> result;  // set by the message that ends the answer
        const bool wellFormed = ForEachMessage(
            buffer_.data(), static_cast<size_t>(got),
            [&](const nlmsghdr& header, const uint8_t* payload, size_t payloadLength) {
                if (header.nlmsg_seq != seq_) {
                    return true;  // left over from an earlier, abandoned request
                }
                if (header.nlmsg_type == NLMSG_DONE) {
                    int status = 0;
                    if (payloadLength >= sizeof(status)) {
                        std::memcpy(&status, payload, sizeof(status));
                    }
                    result = status < 0 ? Fail(-status) : 0;
                    return false;
                }
                if (header.nlmsg_type == NLMSG_ERROR) {
                    // Also the acknowledgement of a request, with error 0.
                    nlmsgerr error{};
                    std::memcpy(&error, payload, std::min(payloadLength, sizeof(error)));
                    result = error.error < 0 ? Fail(-error.error) : 0;
                    return false;
                }
                if (payloadLength >= sizeof(inet_diag_msg)) {
                    inet_diag_msg msg;
                    std::memcpy(&msg, payload, sizeof(msg));
                    onRow(msg, payload + sizeof(inet_diag_msg),
                          payloadLength - sizeof(inet_diag_msg));
                }
                return true;
            });
        if (!wellFormed) {
            return Fail(EPROTO);
        }
        if (result) {
            return *result;
        }
    }
}

int SockDiag::ReceiveDump(bool udp, std::vector<SocketRow>& v4, std::vector<SocketRow>& v6) {
    return Receive([&](const inet_diag_msg& msg, const uint8_t* attributes, size_t length) {
        const bool ipv6 = msg.idiag_family == AF_INET6;
        if (!ipv6 && msg.idiag_family != AF_INET) {
            return;
        }
        SocketRow& row = (ipv6 ? v6 : v4).emplace_back();
        RowFrom(msg, udp, row);
        ReadSocketAttributes(attributes, length, udp, row);
        if (!udp && row.state == kStateListen) {
            // A listener moves no payload: its counters (all zero) would only pose as
            // figures.
            row.traffic = SocketTraffic{};
        } else if (traffic_) {
            QueuesFrom(msg, udp, row);
        }
    });
}

namespace {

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
        request.body.idiag_ext = Extensions(false, traffic_);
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
    request.body.idiag_ext = Extensions(protocol == IPPROTO_UDP, traffic_);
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
    // With a cookie the kernel answers about that very socket or none (ESTALE): without
    // one, its lookup by endpoints falls back to the listener of the local port.
    const bool cookie = row.cookie != 0;
    request.body.id.idiag_cookie[0] =
        cookie ? static_cast<uint32_t>(row.cookie) : INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] =
        cookie ? static_cast<uint32_t>(row.cookie >> 32) : INET_DIAG_NOCOOKIE;
    return Request(&request, sizeof(request));
}

int SockDiag::FindConnectedTcp(int family, const SocketRow& row, uint64_t& cookie) {
    cookie = 0;
    SocketRow query = row;
    query.cookie = 0;
    int found = ENOENT;
    if (int e = RequestExact(SOCK_DIAG_BY_FAMILY, family, query); e != 0) {
        return e;
    }
    const int e = Receive([&](const inet_diag_msg& msg, const uint8_t*, size_t) {
        SocketRow answer;
        RowFrom(msg, false, answer);
        // Only the connection itself: not the listener the lookup fell back to, not a
        // TIME_WAIT remain (nothing is left to close there).
        if (answer.localPort == row.localPort && answer.remotePort == row.remotePort &&
            answer.remoteAddr == row.remoteAddr && answer.state != kStateListen &&
            answer.state != kStateTimeWait && answer.cookie != 0) {
            cookie = answer.cookie;
            found = 0;
        }
    });
    return e != 0 ? e : found;
}

uint64_t SockDiag::TcpInode(int family, const SocketRow& row) {
    uint64_t inode = 0;
    if (RequestExact(SOCK_DIAG_BY_FAMILY, family, row) != 0 ||
        Receive([&](const inet_diag_msg& msg, const uint8_t*, size_t) {
            inode = msg.idiag_inode;
        }) != 0) {
        return 0;
    }
    return inode;
}

int SockDiag::DestroyTcp(int family, const SocketRow& row) {
    if (row.cookie == 0) {
        return EINVAL;  // never by endpoints alone
    }
    const int e = RequestExact(SOCK_DESTROY, family, row);
    return e != 0 ? e : Receive([](const inet_diag_msg&, const uint8_t*, size_t) {});
}

int DestroyWatch::Open() {
    fd_.Reset();
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG));
    if (!fd.Valid()) {
        return errno;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        return errno;
    }
    // Joining needs CAP_NET_ADMIN: without it the kernel refuses the first group.
    for (int group : {SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET_UDP_DESTROY, SKNLGRP_INET6_TCP_DESTROY,
                      SKNLGRP_INET6_UDP_DESTROY}) {
        if (::setsockopt(fd.Get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof(group)) !=
            0) {
            return errno;
        }
    }
    // Room for a few thousand reports between two drains; beyond that the kernel drops
    // them and says so (ENOBUFS). Root may go past the system's default limit.
    const int bytes = kWatchBuffer;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    }
    fd_ = std::move(fd);
    return 0;
}

uint32_t DestroyWatch::Drain(std::vector<DestroyedSocket>& out) {
    uint32_t lost = 0;
    if (!fd_.Valid()) {
        return lost;
    }
    buffer_.resize(kReceiveBuffer);
    for (;;) {
        const ssize_t got = ::recv(fd_.Get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ENOBUFS) {
                // Reports were dropped; the socket goes on with the next ones, and the
                // tables say what is open now.
                ++lost;
                continue;
            }
            return lost;  // EAGAIN: all read
        }
        if (got == 0) {
            return lost;
        }
        // A malformed message drops the rest of its datagram.
        ForEachMessage(buffer_.data(), static_cast<size_t>(got),
                       [&](const nlmsghdr& header, const uint8_t* payload, size_t payloadLength) {
                           if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                               payloadLength < sizeof(inet_diag_msg)) {
                               return true;
                           }
                           inet_diag_msg msg;
                           std::memcpy(&msg, payload, sizeof(msg));
                           const bool ipv6 = msg.idiag_family == AF_INET6;
                           if (!ipv6 && msg.idiag_family != AF_INET) {
                               return true;
                           }
                           // The group a report came from is not in it; the protocol is.
                           uint8_t protocol = 0;
                           if (!ProtocolOf(payload + sizeof(inet_diag_msg),
                                           payloadLength - sizeof(inet_diag_msg), protocol) ||
                               (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP)) {
                               return true;
                           }
                           const bool udp = protocol == IPPROTO_UDP;
                           DestroyedSocket& d = out.emplace_back();
                           d.kind = udp ? (ipv6 ? TableKind::Udp6 : TableKind::Udp4)
                                        : (ipv6 ? TableKind::Tcp6 : TableKind::Tcp4);
                           RowFrom(msg, udp, d.row);
                           d.row.inode =
                               0;  // its descriptor is gone: whatever the report says is stale
                           return true;
                       });
    }
}

}  // namespace platform::linux_impl
