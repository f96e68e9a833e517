/*
 * Makes HTTP GET requests through libcurl's easy interface, with a new handle for each request.
 * OnData collects the body up to request.maxBytes, and OnProgress aborts the transfer once the
 * caller's stop flag is set. Both receive the same Transfer, which points at the request, the flag
 * and the result. Afterwards the result records whether the request timed out, whether anything
 * answered, and whether a connection was made. libcurl's global setup runs once, when the first
 * client is created.
 */
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/HttpClient.h"

namespace platform {
namespace {

struct Transfer {
    const HttpRequest* request;
    const std::atomic<bool>* stop;
    HttpResult* result;
};

// room is what is left under the cap, and the min keeps the subtraction from wrapping once the
// body is full. Example: maxBytes 100, body 90, a 30-byte chunk: 10 bytes are appended, truncated
// is set, and 0 is returned, which libcurl treats as a write error.
size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string& body = transfer->result->body;
    const size_t room =
        transfer->request->maxBytes - std::min(body.size(), transfer->request->maxBytes);
    body.append(data, std::min(bytes, room));
    if (bytes > room) {
        transfer->result->truncated = true;
        return 0;  // ends the transfer: an endless answer stops at the cap
    }
    return bytes;
}

// A non-zero return makes libcurl abort. libcurl calls this periodically, so a stop takes effect
// at the next call, not at once.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->stop->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient : public IHttpClient {
public:
    HttpResult Get(const HttpRequest& request, const std::atomic<bool>& stop) override {
        HttpResult result;
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) {
            return result;
        }
        std::unique_ptr<curl_slist, SlistDeleter> headers;
        for (const std::string& header : request.headers) {
            // On success the appended list starts with the old one, so the old head is released
            // rather than freed. On failure the unique_ptr still owns and frees the list built so
            // far.
            curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
            if (!appended) {
                return result;
            }
            (void)headers.release();
            headers.reset(appended);
        }
        Transfer transfer{&request, &stop, &result};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        // An address from the settings may name nothing but the web.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 3xx answer is returned as it came.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                         request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
        // With no encodings named, no Accept-Encoding header is sent and the body is not
        // decompressed.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
        // Keeps libcurl from using signals for its timeouts, which matters when Get runs on
        // threads other than the main one.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // One deadline for the whole exchange; connecting may use part of it, not add to it.
        curl_easy_setopt(
            c, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::min(request.connectTimeout, request.totalTimeout).count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
        // The status line is not judged: a server that sends no HTTP header at all still
        // answered, and its bytes are the body.
        curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        // The transfer-info callback is called only while progress reporting is switched on.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        const CURLcode code = curl_easy_perform(c);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
        long headerBytes = 0;
        curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &headerBytes);
        result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        // Any header byte or body byte counts as an answer, even when the transfer ended in an
        // error.
        result.answered = headerBytes > 0 || !result.body.empty();
        // A nonzero connect time or an answer shows that a connection was made, even when the
        // transfer failed later.
        result.connected = code == CURLE_OK || connectTime > 0 || result.answered;
        return result;
    }
};

}  // namespace

std::unique_ptr<IHttpClient> CreateHttpClient() {
    static std::once_flag once;
    // call_once makes the global setup happen once, even when several threads create clients at
    // the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlHttpClient>();
}

}  // namespace platform
