#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "UniqueFd.h"
#include "platform/Journal.h"

namespace platform {

namespace {

constexpr const char* kSystemSocket = "/run/systemd/journal/socket";

// journald's native protocol: one datagram per entry, each field "NAME=value\n", or, for a
// value that holds a newline, "NAME\n", its length as 64-bit little endian, the value and
// "\n", which carries any bytes.
std::string Datagram(const std::vector<JournalField>& fields) {
    std::string out;
    for (const JournalField& f : fields) {
        out += f.name;
        if (f.value.find('\n') == std::string::npos) {
            out += '=';
        } else {
            out += '\n';
            uint64_t size = f.value.size();
            for (int i = 0; i < 8; ++i) {
                out += static_cast<char>(size & 0xff);
                size >>= 8;
            }
        }
        out += f.value;
        out += '\n';
    }
    return out;
}

class SocketJournal : public IJournal {
public:
    SocketJournal(linux_impl::UniqueFd socket, sockaddr_un address)
        : socket_(std::move(socket)), address_(address) {}

    bool Send(const std::vector<JournalField>& fields) override {
        const std::string bytes = Datagram(fields);
        // Waits while the journal's queue is full (the socket's send timeout bounds it): a
        // burst is delivered late rather than lost.
        for (;;) {
            const ssize_t sent =
                ::sendto(socket_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return sent == static_cast<ssize_t>(bytes.size());
        }
    }

private:
    linux_impl::UniqueFd socket_;
    sockaddr_un address_;
};

}  // namespace

std::string DefaultJournalSocket() {
    return kSystemSocket;
}

std::unique_ptr<IJournal> OpenJournal(const std::string& socketPath) {
    const std::string path = socketPath.empty() ? std::string(kSystemSocket) : socketPath;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    struct stat info {};
    // Without a listener, datagrams would vanish without a word.
    if (path.size() >= sizeof address.sun_path || ::stat(path.c_str(), &info) != 0 ||
        !S_ISSOCK(info.st_mode)) {
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    linux_impl::UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        return nullptr;
    }
    timeval wait{};
    wait.tv_sec = IJournal::kSendWaitMs / 1000;
    wait.tv_usec = (IJournal::kSendWaitMs % 1000) * 1000;
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return std::make_unique<SocketJournal>(std::move(socket), address);
}

}  // namespace platform
