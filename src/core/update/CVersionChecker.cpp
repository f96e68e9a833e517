#include "core/update/CVersionChecker.h"

#include <algorithm>
#include <string_view>

#include "core/app/CQuorException.h"
#include "core/app/ProductInfo.h"
#include "core/base/CQuorThread.h"
#include "core/update/IVersionListener.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";

}  // namespace

CVersionChecker::CVersionChecker() : CVersionChecker(platform::CreateHttpClient()) {}

CVersionChecker::CVersionChecker(std::unique_ptr<platform::IHttpClient> client)
    : client_(std::move(client)),
      updateUrl_(std::string("http://") + ProductInfo::webHost + "/cgi-bin/version.cgi") {
    limits_.maxBytes = kMaxAnswerBytes;
}

CVersionChecker::~CVersionChecker() {
    Stop();
    worker_.reset();  // joins: the check ends within about a second of Stop
}

void CVersionChecker::SetUpdateUrl(const std::string& url) {
    std::lock_guard lock(requestLock_);
    updateUrl_ = url;
}

void CVersionChecker::SetLimits(const platform::HttpRequest& limits) {
    std::lock_guard lock(requestLock_);
    limits_ = limits;
    limits_.maxBytes = std::min(limits.maxBytes, kMaxAnswerBytes);
}

platform::HttpRequest CVersionChecker::BuildRequest(const std::string& updateUrl, uint32_t kind,
                                                    const platform::HttpRequest& limits) {
    platform::HttpRequest request = limits;
    // An address with its own query gets the id appended to it.
    request.url = updateUrl + (updateUrl.find('?') == std::string::npos ? "?" : "&") +
                  "id=" + std::to_string(kind);
    request.headers = {"Accept: text/*",
                       std::string("User-Agent: Vistrel Agent ") + ProductInfo::version};
    request.http10 = true;
    return request;
}

std::optional<std::string> CVersionChecker::AnswerFrom(const std::string& received) {
    const size_t at = received.find(kDeclaration);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return received.substr(at);
}

void CVersionChecker::StartCheck(IVersionListener* listener) {
    // The previous check's thread has ended (busy was clear); releasing it stops its
    // target, so this comes before the stop flag is cleared for the new check.
    worker_.reset();
    busy_.store(true);
    stop_.store(false);
    listener_.store(listener);
    {
        std::lock_guard lock(requestLock_);
        request_ = BuildRequest(updateUrl_, requestKind_.load(), limits_);
    }
    try {
        worker_ = std::make_unique<CQuorThread>();
        worker_->Start(*this);
    } catch (...) {
        busy_.store(false);
        throw;
    }
}

void CVersionChecker::Run() {
    platform::HttpRequest request;
    {
        std::lock_guard lock(requestLock_);
        request = request_;
    }
    const platform::HttpResult result = client_->Get(request, stop_);
    IVersionListener* listener = listener_.load();
    if (!stop_.load() && listener) {
        const auto answer = result.connected ? AnswerFrom(result.body) : std::nullopt;
        if (answer) {
            listener->OnVersionAnswer(*answer);
        } else {
            // A server that sent an error page or garbage did answer.
            listener->OnVersionCheckFailed(result.answered ? VersionCheckFailure::kNotUnderstood
                                                           : VersionCheckFailure::kNoAnswer);
        }
    }
    busy_.store(false);
}

void CVersionChecker::Stop() {
    stop_.store(true);
}
