#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/IExecutable.h"
#include "platform/HttpClient.h"

class CQuorThread;
class IVersionListener;

// Asks the update server once, on a thread of its own, whether a newer version exists and
// hands the answer to a listener, or tells it why there is none (no answer, or one that is
// no answer document). One check at a time, ended by one deadline (HttpRequest).
class CVersionChecker : public IExecutable {
public:
    // Uses the platform's HTTP client.
    CVersionChecker();
    explicit CVersionChecker(std::unique_ptr<platform::IHttpClient> client);
    CVersionChecker(const CVersionChecker&) = delete;
    CVersionChecker& operator=(const CVersionChecker&) = delete;
    // Stops a running check and waits for its thread.
    ~CVersionChecker() override;

    // Sets busy and starts the worker; throws CQuorException (busy cleared) when no
    // thread can be made. The listener must outlive the check.
    void StartCheck(IVersionListener* listener);

    void Run() override;
    void Stop() override;

    bool Busy() const { return busy_.load(); }
    uint32_t RequestKind() const { return requestKind_.load(); }
    void SetRequestKind(uint32_t kind) { requestKind_.store(kind); }
    // The address asked ("http://host/cgi-bin/version.cgi"); read when a check starts.
    void SetUpdateUrl(const std::string& url);
    // The exchange's limits (tests shorten them).
    void SetLimits(const platform::HttpRequest& limits);

    // The request of one check.
    static platform::HttpRequest BuildRequest(const std::string& updateUrl, uint32_t kind,
                                              const platform::HttpRequest& limits);
    // The part of a received answer from the first exact XML declaration to the end.
    static std::optional<std::string> AnswerFrom(const std::string& received);

    // Largest answer kept; the rest of an endless answer is not read.
    static constexpr size_t kMaxAnswerBytes = 32 * 1024;

private:
    std::unique_ptr<platform::IHttpClient> client_;
    std::unique_ptr<CQuorThread> worker_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> requestKind_{1};
    std::atomic<IVersionListener*> listener_{nullptr};
    std::mutex requestLock_;
    platform::HttpRequest request_;  // the running check's request
    platform::HttpRequest limits_;
    std::string updateUrl_;
};
