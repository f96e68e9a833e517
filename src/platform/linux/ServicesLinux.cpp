#include "platform/Services.h"

#include <netdb.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace platform {

std::string ServiceName(uint16_t portNet, std::string_view protocol) {
    // The database spells protocols in lower case and compares them exactly.
    std::string proto(protocol);
    for (char& c : proto) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 6; ++attempt) {
        servent entry{};
        servent* result = nullptr;
        const int rc =
            getservbyport_r(portNet, proto.c_str(), &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || result == nullptr || result->s_name == nullptr) {
            return {};
        }
        return result->s_name;
    }
    return {};
}

}  // namespace platform
