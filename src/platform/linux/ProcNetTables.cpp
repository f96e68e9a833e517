/*
 * Parses the kernel's /proc/net TCP and UDP text tables into SocketRow values. Read loads one file
 * into the reused text_ buffer and hands it to Parse. Parse skips the header, splits each line
 * into its first ten fields, and keeps a line only when its inode, both endpoints and its state
 * all parse.
 */
#include "platform/linux/ProcNetTables.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/linux/ProcText.h"
#include "platform/linux/SockDiag.h"
#include "platform/linux/UniqueFd.h"

namespace platform::linux_impl {
namespace {

bool ParseHex(std::string_view text, uint32_t& value) {
    // A field longer than eight digits is refused outright, so that the value fits 32 bits.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:0277": the address as the kernel's 32-bit words printed in host order, then
// the port in hexadecimal.
bool ParseEndpoint(std::string_view text, bool ipv6, std::array<uint8_t, 16>& address,
                   uint16_t& port) {
    const size_t words = ipv6 ? 4 : 1;
    const size_t colon = text.find(':');
    uint32_t portValue = 0;
    // The colon must come right after eight hex digits per word, so at 8 for IPv4 and 32 for IPv6,
    // and the port must fit in 16 bits.
    if (colon != words * 8 || !ParseHex(text.substr(colon + 1), portValue) || portValue > 0xFFFF) {
        return false;
    }
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        if (!ParseHex(text.substr(i * 8, 8), word)) {
            return false;
        }
        // Copying the host-order word back reproduces the kernel's bytes. For example, on little
        // endian 0100007F becomes the bytes 7F 00 00 01.
        std::memcpy(address.data() + i * 4, &word, 4);
    }
    // The port is stored in network byte order.
    port = htons(static_cast<uint16_t>(portValue));
    return true;
}

const char* PathOf(TableKind kind) {
    switch (kind) {
        case TableKind::Tcp4:
            return "/proc/net/tcp";
        case TableKind::Tcp6:
            return "/proc/net/tcp6";
        case TableKind::Udp4:
            return "/proc/net/udp";
        case TableKind::Udp6:
            return "/proc/net/udp6";
    }
    // Reached only for an out-of-range kind. Opening the empty path then fails, and Read returns
    // its errno.
    return "";
}

}  // namespace

size_t ProcNetTables::Parse(std::string_view text, TableKind kind, std::vector<SocketRow>& rows) {
    const bool ipv6 = kind == TableKind::Tcp6 || kind == TableKind::Udp6;
    const bool udp = kind == TableKind::Udp4 || kind == TableKind::Udp6;
    size_t added = 0;
    bool header = true;
    while (!text.empty()) {
        // A last line without a newline is taken up to the end of the text.
        const size_t newline = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(std::min(newline + 1, text.size()));
        if (std::exchange(header, false)) {
            continue;
        }
        // sl local remote st tx:rx tr:when retransmits uid timeout inode ...
        std::string_view fields[10];
        for (auto& field : fields) {
            field = NextField(line);
        }
        SocketRow row;
        uint32_t state = 0;
        uint64_t inode = 0;
        // Field 9 is the inode column. A short line leaves it empty, and that line is skipped.
        const std::string_view inodeText = fields[9];
        auto [end, ec] =
            std::from_chars(inodeText.data(), inodeText.data() + inodeText.size(), inode);
        if (inodeText.empty() || ec != std::errc() || end != inodeText.data() + inodeText.size() ||
            !ParseEndpoint(fields[1], ipv6, row.localAddr, row.localPort) ||
            !ParseEndpoint(fields[2], ipv6, row.remoteAddr, row.remotePort) ||
            !ParseHex(fields[3], state)) {
            continue;
        }
        // UDP rows have their remote end cleared and are marked as listening.
        if (udp) {
            row.remoteAddr = {};
            row.remotePort = 0;
            row.state = kStateListen;
        } else {
            row.state = TcpStateFromKernel(state);
        }
        row.inode = inode;
        rows.push_back(row);
        ++added;
    }
    return added;
}

// Open and read errors return errno before Parse runs, so a failure adds no rows. text_ keeps its
// capacity from one call to the next.
int ProcNetTables::Read(TableKind kind, std::vector<SocketRow>& rows) {
    UniqueFd fd(::open(PathOf(kind), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno;
    }
    text_.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd.Get(), chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        // A read of 0 bytes means end of file, and only then is the text parsed.
        if (got == 0) {
            break;
        }
        text_.append(chunk, static_cast<size_t>(got));
    }
    Parse(text_, kind, rows);
    return 0;
}

}  // namespace platform::linux_impl
