#include "platform/Rights.h"

#include <linux/capability.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace platform {

namespace {

// The effective capability set from /proc/self/status ("CapEff:\t<hex>"); 0 when unknown.
uint64_t EffectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            try {
                return std::stoull(line.substr(7), nullptr, 16);
            } catch (...) {
                return 0;
            }
        }
    }
    return 0;
}

}  // namespace

bool HasRight(Right right) {
    int capability = CAP_SYS_PTRACE;
    switch (right) {
        case Right::SeeAllOwners:
            capability = CAP_SYS_PTRACE;
            break;
        case Right::CloseConnections:
            capability = CAP_NET_ADMIN;
            break;
        case Right::EndProcesses:
            capability = CAP_KILL;
            break;
    }
    return (EffectiveCapabilities() >> capability) & 1u;
}

const char* RightGrantedBy(Right right) {
    switch (right) {
        case Right::SeeAllOwners:
            return "root or CAP_SYS_PTRACE";
        case Right::CloseConnections:
            return "root or CAP_NET_ADMIN";
        case Right::EndProcesses:
            break;
    }
    return "root or CAP_KILL";
}

}  // namespace platform
