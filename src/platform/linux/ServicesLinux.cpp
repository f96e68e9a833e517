#include "platform/Services.h"

#include <netdb.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// The whole service database, read once. Asking the database per port re-reads it
// every time, which costs a file parse for each of thousands of ephemeral ports.
struct ServiceTable {
    std::unordered_map<uint16_t, std::string> tcp;
    std::unordered_map<uint16_t, std::string> udp;
};

const ServiceTable& Table() {
    static ServiceTable table;
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<char> buffer(4096);
        setservent(0);
        for (;;) {
            servent entry{};
            servent* result = nullptr;
            const int rc = getservent_r(&entry, buffer.data(), buffer.size(), &result);
            if (rc == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            if (rc != 0 || result == nullptr) {
                break;
            }
            if (result->s_name == nullptr || result->s_proto == nullptr) {
                continue;
            }
            const std::string_view proto(result->s_proto);
            const auto port = static_cast<uint16_t>(result->s_port);  // network order
            // The first entry of a port wins, as a per-port lookup would answer.
            if (proto == "tcp") {
                table.tcp.emplace(port, result->s_name);
            } else if (proto == "udp") {
                table.udp.emplace(port, result->s_name);
            }
        }
        endservent();
    });
    return table;
}

}  // namespace

std::string ServiceName(uint16_t portNet, std::string_view protocol) {
    std::string proto(protocol);
    for (char& c : proto) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const ServiceTable& table = Table();
    const auto* names = proto == "tcp" ? &table.tcp : proto == "udp" ? &table.udp : nullptr;
    if (names == nullptr) {
        return {};
    }
    const auto it = names->find(portNet);
    return it == names->end() ? std::string() : it->second;
}

}  // namespace platform
