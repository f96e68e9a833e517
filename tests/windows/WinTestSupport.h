#pragma once

// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wintest {

// A Winsock socket closed on destruction.
class Socket {
public:
    Socket() = default;
    explicit Socket(SOCKET s) : s_(s) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            if (s_ != INVALID_SOCKET) {
                closesocket(s_);
            }
            s_ = other.s_;
            other.s_ = INVALID_SOCKET;
        }
        return *this;
    }
    ~Socket() {
        if (s_ != INVALID_SOCKET) {
            closesocket(s_);
        }
    }
    SOCKET Get() const { return s_; }
    bool Valid() const { return s_ != INVALID_SOCKET; }

private:
    SOCKET s_ = INVALID_SOCKET;
};

// A listener on 127.0.0.1 with a port of the system's choice, a client connected to it
// and the accepted end: one LISTEN row and two ESTABLISHED rows.
struct LoopbackPair {
    Socket listener;
    Socket client;
    Socket accepted;
    uint16_t listenPort = 0;  // host order
    uint16_t clientPort = 0;  // host order

    bool Open() {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            return false;
        }
        listener = Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (!listener.Valid() ||
            bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener.Get(), 4) != 0 ||
            getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        listenPort = ntohs(address.sin_port);
        client = Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!client.Valid() ||
            connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return false;
        }
        accepted = Socket(accept(listener.Get(), nullptr, nullptr));
        sockaddr_in local{};
        length = sizeof local;
        if (!accepted.Valid() ||
            getsockname(client.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            return false;
        }
        clientPort = ntohs(local.sin_port);
        return true;
    }
};

// The folder of the running test program (the programs and their data sit there).
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace wintest
