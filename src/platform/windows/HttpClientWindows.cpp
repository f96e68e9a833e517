/*
 * Performs one HTTP or HTTPS GET through WinHTTP, bounded by a total deadline, a byte cap and a
 * stop flag. Get splits the URL, opens a session and starts a Watcher. The Watcher closes the
 * session when the flag is set or the deadline passes, which makes any blocked call in Exchange
 * return. Exchange connects, sends the request without following redirects and reads the body into
 * the result, whose connected, answered, truncated and timedOut flags tell how far it got. The
 * session is closed once, either by the watcher or by Get.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a connection or request handle when it leaves scope; it can't be copied, so each handle
// is closed once.
struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle != nullptr) {
            WinHttpCloseHandle(handle);
        }
    }
};

// WinHTTP takes timeouts as int milliseconds: a zero or negative duration becomes 1 ms, and
// anything past INT_MAX milliseconds is capped there.
int Milliseconds(Clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
}

// Closing the session handle from another thread ends whatever call is blocked on it: the
// watcher does that when `stop` is set or the deadline passes.
class Watcher {
public:
    Watcher(HINTERNET session, const std::atomic<bool>& stop, Clock::time_point deadline)
        : thread_([this, session, &stop, deadline] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (stop || Clock::now() >= deadline) {
                      fired_ = true;
                      WinHttpCloseHandle(session);
                      // After firing, the thread ends without waiting for done_.
                      return;
                  }
                  wake_.wait_for(lock, std::chrono::milliseconds(200));
              }
          }) {}
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    // True when the watcher closed the session (the caller must not close it again).
    bool Finish() {
        {
            const std::lock_guard lock(mutex_);
            // done_ is set under the mutex, so the watcher can't miss the wake-up between its
            // check and its wait.
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // fired_ is read after join, so the watcher's last write is visible here.
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

class HttpClientWindows final : public IHttpClient {
public:
    HttpResult Get(const HttpRequest& request, const std::atomic<bool>& stop) override {
        HttpResult result;
        const std::wstring url = win::Wide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks WinHttpCrackUrl to point into url rather than
        // copy; host and path are copied out right after.
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        // Only http and https URLs go on; anything else returns the result as it was made, before
        // any connection is tried.
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
            (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
            return result;
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        // The query string follows the path, and an empty path becomes "/".
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) {
            path = L"/";
        }
        const auto started = Clock::now();
        const auto deadline = started + request.totalTimeout;

        // The system's proxy settings, as the user configured them.
        HINTERNET session = WinHttpOpen(L"Reri Vistrel", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session == nullptr) {
            return result;
        }
        const int total = Milliseconds(request.totalTimeout);
        // Resolve, send and receive each get the total timeout, and connect gets the connect
        // timeout, never more than the total.
        WinHttpSetTimeouts(session, total,
                           Milliseconds(std::min(request.connectTimeout, request.totalTimeout)),
                           total, total);
        Watcher watcher(session, stop, deadline);
        Exchange(session, host, parts.nPort, parts.nScheme == INTERNET_SCHEME_HTTPS, path, request,
                 result);
        if (!watcher.Finish()) {
            WinHttpCloseHandle(session);
        }
        // A capped body is never reported as a timeout; otherwise finishing at or past the
        // deadline counts as timed out, whether the watcher fired or not.
        result.timedOut = !result.truncated && Clock::now() >= deadline;
        return result;
    }

private:
    static void Exchange(HINTERNET session, const std::wstring& host, INTERNET_PORT port,
                         bool secure, const std::wstring& path, const HttpRequest& request,
                         HttpResult& result) {
        // The connection and request handles close when Exchange returns, before Get closes the
        // session.
        InternetHandle connection(WinHttpConnect(session, host.c_str(), port, 0));
        if (connection.handle == nullptr) {
            return;
        }
        InternetHandle exchange(WinHttpOpenRequest(
            connection.handle, L"GET", path.c_str(), request.http10 ? L"HTTP/1.0" : nullptr,
            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
        if (exchange.handle == nullptr) {
            return;
        }
        // Redirects are not followed.
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(exchange.handle, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                         sizeof noRedirects);
        std::wstring headers;
        for (const std::string& header : request.headers) {
            // One header per line: a line break inside a value would add another.
            if (header.find_first_of("\r\n") == std::string::npos) {
                headers += win::Wide(header) + L"\r\n";
            }
        }
        if (!WinHttpSendRequest(
                exchange.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return;
        }
        // connected means the request went out; answered, set below, means the response headers
        // arrived.
        result.connected = true;
        if (!WinHttpReceiveResponse(exchange.handle, nullptr)) {
            return;
        }
        result.answered = true;
        char chunk[8192];
        for (;;) {
            DWORD read = 0;
            // A read of zero bytes marks the end of the body. A failed read, such as one cut off
            // by the watcher closing the session, also ends it.
            if (!WinHttpReadData(exchange.handle, chunk, sizeof chunk, &read) || read == 0) {
                return;
            }
            // room is what is left under maxBytes, zero once the body is full: with maxBytes 10000
            // and 8192 bytes stored, room is 1808.
            const size_t room = request.maxBytes - std::min(result.body.size(), request.maxBytes);
            result.body.append(chunk, std::min<size_t>(read, room));
            // Truncation is marked only when more bytes arrive than fit, so a body of exactly
            // maxBytes that then ends is not truncated.
            if (read > room) {
                result.truncated = true;  // an endless answer stops at the cap
                return;
            }
        }
    }
};

}  // namespace

std::unique_ptr<IHttpClient> CreateHttpClient() {
    return std::make_unique<HttpClientWindows>();
}

}  // namespace platform
