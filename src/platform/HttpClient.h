#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One plain GET exchange.
struct HttpRequest {
    std::string url;                   // http:// or https:// only
    std::vector<std::string> headers;  // "Name: value" lines added to the request
    // How long connecting may take; it counts towards the total.
    std::chrono::milliseconds connectTimeout{10000};
    // The one deadline of the whole exchange, connecting included, from its start: what
    // arrived by then counts. Connect and receive limits never add up.
    std::chrono::milliseconds totalTimeout{16000};
    // The answer is cut at this many bytes and the exchange ended there.
    size_t maxBytes = 64 * 1024;
    bool http10 = true;  // the request line says HTTP/1.0
};

struct HttpResult {
    // False when no exchange took place (bad address, name not found, refused, stopped
    // before anything arrived); the body may still be partial when true.
    bool connected = false;
    std::string body;  // the answer's body as received, at most maxBytes
    bool truncated = false;
    bool timedOut = false;
    // True when the server sent anything at all (a status line, headers, a body).
    bool answered = false;
};

// A maintained HTTP client of the platform: proxies from the environment, IPv4 and IPv6.
// Redirects are not followed; the status is not judged.
class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // Blocks until the exchange ends, the limits end it or `stop` becomes true (checked
    // at least about once a second).
    virtual HttpResult Get(const HttpRequest& request, const std::atomic<bool>& stop) = 0;
};

std::unique_ptr<IHttpClient> CreateHttpClient();

}  // namespace platform
