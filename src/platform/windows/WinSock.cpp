#include "platform/windows/WinSock.h"

#include <winsock2.h>

namespace platform::win {

bool EnsureWinsock() {
    // Left running until the process ends: other threads may still be in a lookup.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace platform::win
