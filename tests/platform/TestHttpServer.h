/*
 * Runs an HTTP server on a loopback port in a background thread, one connection at a time. The
 * constructor binds and listens on an ephemeral port and starts Serve. Serve accepts each
 * connection, reads its request head into request_, counts it, hands the socket to the scripted
 * Behaviour and then closes it. The stop_ flag is shared with Behaviour, so destruction, which
 * sets it and joins the thread, also ends a behaviour that is waiting. LastRequest and Requests
 * let the test thread read what was served, guarded by a mutex and an atomic.
 */
#pragma once

// A small HTTP server on a loopback address for the update checker's tests: it answers
// each request with a scripted behaviour and stops by itself when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TestHttpServer {
public:
    // Writes the answer to the connected socket; should return when `stop` is set.
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

    // Port 0 in the zeroed address lets the system choose a free port, which getsockname reads
    // back.
    TestHttpServer(Behaviour behaviour, bool ipv6 = false) : behaviour_(std::move(behaviour)) {
        listen_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // On any failure no thread is started and port_ stays 0, so Ok() returns false.
            return;
        }
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        // The bracketed IPv6 form keeps the host separate from the port colon in Url.
        host_ = ipv6 ? "[::1]" : "127.0.0.1";
        thread_ = std::thread([this] { Serve(); });
    }

    ~TestHttpServer() {
        // Setting stop_ before join ends Serve's 50 ms poll loop, and any Behaviour that watches
        // the flag.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listen_ >= 0) {
            close(listen_);
        }
    }

    bool Ok() const { return port_ != 0; }
    std::string Url() const {
        return "http://" + host_ + ":" + std::to_string(port_) + "/cgi-bin/version.cgi";
    }
    std::string LastRequest() {
        std::lock_guard lock(lock_);
        return request_;
    }
    int Requests() const { return requests_.load(); }

    // Writes all of `text`, giving up when the peer has gone.
    static bool SendAll(int fd, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            // MSG_NOSIGNAL makes a closed peer produce an error return instead of SIGPIPE ending
            // the test process.
            const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Waits up to `ms` for `stop` or for the peer to close; true when the peer closed.
    static bool WaitForClose(int fd, const std::atomic<bool>& stop, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buffer[256];
        while (!stop && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                // Zero or an error from recv means the peer closed; received data is discarded and
                // the wait goes on.
                if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // The request is stored before requests_ is incremented, so a test that sees the count
            // rise can then read that request.
            ReadRequest(fd);
            ++requests_;
            behaviour_(fd, stop_);
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }

    void ReadRequest(int fd) {
        std::string request;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buffer[512];
        // Reading stops at the blank line ending the headers, at 8192 bytes, after ten seconds, on
        // stop, or when the peer closes. Body bytes that arrived with the headers may be included.
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        std::lock_guard lock(lock_);
        request_ = request;
    }

    Behaviour behaviour_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::string host_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex lock_;
    std::string request_;
};
