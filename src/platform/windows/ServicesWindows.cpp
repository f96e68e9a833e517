#include <winsock2.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/Services.h"
#include "platform/windows/WinSock.h"

namespace platform {

// getservbyport answers from a buffer of the calling thread; answers are kept, since the
// system's services file does not change while the program runs.
std::string ServiceName(uint16_t portNet, std::string_view protocol) {
    std::string proto(protocol);
    std::transform(proto.begin(), proto.end(), proto.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (proto != "tcp" && proto != "udp") {
        return {};
    }
    static std::mutex mutex;
    static std::map<std::pair<uint16_t, std::string>, std::string> known;
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(portNet, proto);
    if (const auto it = known.find(key); it != known.end()) {
        return it->second;
    }
    std::string name;
    if (win::EnsureWinsock()) {
        if (const servent* entry = getservbyport(portNet, proto.c_str()); entry != nullptr) {
            name = entry->s_name;
        }
    }
    known.emplace(key, name);
    return name;
}

}  // namespace platform
