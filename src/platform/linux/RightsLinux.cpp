/*
 * Answers whether the process holds the capability behind a Right, and how messages name it.
 * HasRight reads the effective set from /proc/self/status on each call and tests that capability's
 * bit. An unreadable file or value gives 0, so every right then reads as missing.
 */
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
                // stoull skips the tab after the 7-character prefix and reads hex.
                return std::stoull(line.substr(7), nullptr, 16);
            } catch (...) {
                return 0;
            }
        }
    }
    return 0;
}

// The capability that grants a right, and how messages name it.
struct Capability {
    int number;
    const char* grantedBy;
};

Capability CapabilityOf(Right right) {
    switch (right) {
        case Right::SeeAllOwners:
            return {CAP_SYS_PTRACE, "root or CAP_SYS_PTRACE"};
        case Right::CloseConnections:
            return {CAP_NET_ADMIN, "root or CAP_NET_ADMIN"};
        case Right::EndProcesses:
            break;
    }
    return {CAP_KILL, "root or CAP_KILL"};
}

}  // namespace

bool HasRight(Right right) {
    return (EffectiveCapabilities() >> CapabilityOf(right).number) & 1u;
}

const char* RightGrantedBy(Right right) {
    return CapabilityOf(right).grantedBy;
}

}  // namespace platform
