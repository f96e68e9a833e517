#include "core/engine/EndpointText.h"

#include <array>
#include <bit>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "platform/Services.h"

namespace {

constexpr std::array<std::string_view, 12> kStateNames = {
    "CLOSED",    "LISTEN",     "SYN_SENT", "SYN_RCVD", "ESTABLISHED", "FIN_WAIT1",
    "FIN_WAIT2", "CLOSE_WAIT", "CLOSING",  "LAST_ACK", "TIME_WAIT",   "DELETE_TCB",
};

char ToUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exactly four decimal parts 0-255 separated by dots; no signs, blanks or leading
// zeros (which other parsers read as octal), so a text means one address only.
bool ParseDottedQuad(std::string_view text, uint8_t out[4]) {
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        const size_t start = i;
        unsigned value = 0;
        while (i < text.size() && IsDigit(text[i]) && i - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const size_t length = i - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) {
            return false;
        }
        out[part] = static_cast<uint8_t>(value);
    }
    return i == text.size();
}

bool IsZoneChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
}

// The numeric IPv6 forms: eight groups, or fewer around one "::", the last 32 bits
// optionally as a dotted quad, optionally followed by "%zone".
bool ParseIpv6(std::string_view text, uint8_t out[16]) {
    if (const size_t percent = text.find('%'); percent != std::string_view::npos) {
        const std::string_view zone = text.substr(percent + 1);
        if (zone.empty()) {
            return false;
        }
        for (char c : zone) {
            if (!IsZoneChar(c)) {
                return false;
            }
        }
        text = text.substr(0, percent);
    }
    if (text.empty()) {
        return false;
    }

    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // index of the group where "::" stands
    size_t i = 0;
    if (text.substr(0, 2) == "::") {
        gap = 0;
        i = 2;
    } else if (text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        const size_t start = i;
        unsigned value = 0;
        size_t digits = 0;
        while (i < text.size() && digits < 5 && HexDigitValue(text[i]) >= 0) {
            value = value * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
            ++i;
            ++digits;
        }
        if (i < text.size() && text[i] == '.') {
            uint8_t quad[4];
            if (count > 6 || !ParseDottedQuad(text.substr(start), quad)) {
                return false;
            }
            groups[count++] = static_cast<uint16_t>(quad[0] << 8 | quad[1]);
            groups[count++] = static_cast<uint16_t>(quad[2] << 8 | quad[3]);
            break;
        }
        if (digits == 0 || digits > 4 || count == 8) {
            return false;
        }
        groups[count++] = static_cast<uint16_t>(value);
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return false;
        }
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap >= 0) {
                return false;
            }
            gap = count;
            ++i;
        } else if (i == text.size()) {
            return false;  // a single trailing colon
        }
    }

    uint16_t full[8] = {};
    if (gap >= 0) {
        if (count > 7) {
            return false;  // "::" stands for at least one group
        }
        const int tail = count - gap;
        for (int k = 0; k < gap; ++k) {
            full[k] = groups[k];
        }
        for (int k = 0; k < tail; ++k) {
            full[8 - tail + k] = groups[gap + k];
        }
    } else {
        if (count != 8) {
            return false;
        }
        for (int k = 0; k < 8; ++k) {
            full[k] = groups[k];
        }
    }
    for (int k = 0; k < 8; ++k) {
        out[2 * k] = static_cast<uint8_t>(full[k] >> 8);
        out[2 * k + 1] = static_cast<uint8_t>(full[k] & 0xFF);
    }
    return true;
}

// Service names by port and protocol; the database is slow and asked once per key.
class ServiceCache {
public:
    std::string Lookup(uint16_t portNet, bool isTcp) {
        const uint32_t key = static_cast<uint32_t>(portNet) | (isTcp ? 0x10000u : 0u);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = names_.find(key); it != names_.end()) {
                return it->second;
            }
        }
        // Asked without the lock so that one slow lookup does not stall other threads.
        std::string name = platform::ServiceName(portNet, isTcp ? "TCP" : "UDP");
        std::lock_guard<std::mutex> lock(mutex_);
        return names_.emplace(key, std::move(name)).first->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint32_t, std::string> names_;
};

}  // namespace

int HexDigitValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view StateText(int32_t state) {
    if (state < 1 || state > static_cast<int32_t>(kStateNames.size())) {
        return "N/A";
    }
    return kStateNames[static_cast<size_t>(state - 1)];
}

int32_t StateFromText(std::string_view text) {
    for (size_t n = 0; n < kStateNames.size(); ++n) {
        const std::string_view name = kStateNames[n];
        if (name.size() != text.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = ToUpperAscii(text[i]) == name[i];
        }
        if (same) {
            return static_cast<int32_t>(n + 1);
        }
    }
    return 0;
}

std::string_view ProtocolText(int32_t protocol) {
    return protocol == 2 ? "TCP" : "UDP";
}

std::string AddressText(const IpAddress& address) {
    const auto& b = address.bytes;
    char buffer[48];
    if (!address.IsV6()) {
        // Formatted by hand: this runs for every row of every list. Each part takes at
        // most four characters with its dot, so the writes stay inside the buffer in a way
        // the optimiser can see (to_chars' error path would end at the buffer's end).
        char quad[16];
        size_t length = 0;
        for (size_t k = 0; k < 4; ++k) {
            if (k > 0) {
                quad[length++] = '.';
            }
            const unsigned part = b[k];
            if (part >= 100) {
                quad[length++] = static_cast<char>('0' + part / 100);
            }
            if (part >= 10) {
                quad[length++] = static_cast<char>('0' + part / 10 % 10);
            }
            quad[length++] = static_cast<char>('0' + part % 10);
        }
        return std::string(quad, length);
    }
    uint16_t groups[8];
    for (int k = 0; k < 8; ++k) {
        groups[k] = static_cast<uint16_t>(b[2 * k] << 8 | b[2 * k + 1]);
    }
    std::string text;
    bool compressed = false;
    for (int k = 0; k < 8;) {
        if (!compressed && groups[k] == 0) {
            int run = 1;
            while (k + run < 8 && groups[k + run] == 0) {
                ++run;
            }
            // Only the first run of two or more zero groups shrinks, even if a longer
            // one follows; a lone zero group is written as "0".
            if (run >= 2) {
                text += "::";
                k += run;
                compressed = true;
                continue;
            }
        }
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, groups[k], 16).ptr);
        ++k;
    }
    return text;
}

bool ParseAddress(std::string_view text, IpAddress& out) {
    out = IpAddress{};
    uint8_t bytes[16] = {};
    if (ParseDottedQuad(text, bytes)) {
        out = IpAddress::V4(bytes);
        return true;
    }
    if (ParseIpv6(text, bytes)) {
        out = IpAddress::V6(bytes);
        return true;
    }
    return false;
}

uint16_t NetPortToHost(uint16_t portNet) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<uint16_t>(portNet >> 8 | portNet << 8);
    }
    return portNet;
}

uint16_t HostPortToNet(uint16_t port) {
    return NetPortToHost(port);
}

std::string PortText(uint16_t portNet, bool isTcp, bool convertPort) {
    if (convertPort) {
        static ServiceCache cache;
        std::string name = cache.Lookup(portNet, isTcp);
        if (!name.empty()) {
            return name;
        }
    }
    return std::to_string(NetPortToHost(portNet));
}

std::string PidText(uint32_t pid) {
    return std::to_string(pid);
}
