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
    std::chrono::milliseconds connectTimeout{10000};
    // How long the answer may take to arrive once connected; what arrived by then counts.
    std::chrono::milliseconds receiveTimeout{15000};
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
