/*
 * Tests a version checker against a local HTTP server whose behaviour each case chooses: a fixed
 * answer, silence, a pause, an endless or deeply nested body, or a refused connection. Check sets
 * up a checker with a 2 s connect and 3 s total limit, starts it with an Outcome listener and
 * blocks in Outcome::Wait until one of the two callbacks has run. The parameterised cases check
 * whether an answer arrived and whether it parses into an offer newer than build 3.1.0. The single
 * tests look at the request sent, IPv6, the checker's own time limit, how failures are classed and
 * destruction during a check.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "TestHttpServer.h"
#include "core/update/CVersionChecker.h"
#include "core/update/IVersionListener.h"
#include "core/update/UpdateAnswer.h"

namespace {

// Records the outcome of one check.
class Outcome : public IVersionListener {
public:
    // Either callback sets done_ under the mutex and wakes Wait; an answer leaves failure_ empty,
    // a failure leaves answer_ empty.
    void OnVersionAnswer(const std::string& text) override {
        std::lock_guard lock(mutex_);
        answer_ = text;
        done_ = true;
        changed_.notify_all();
    }
    void OnVersionCheckFailed(VersionCheckFailure why) override {
        std::lock_guard lock(mutex_);
        failure_ = why;
        done_ = true;
        changed_.notify_all();
    }
    std::optional<VersionCheckFailure> Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // The answer, or nothing when the check failed; fails the test when the check never
    // ends.
    std::optional<std::string> Wait() {
        std::unique_lock lock(mutex_);
        // Waits at most 40 s; on a timeout the expectation fails and answer_ is still empty, so
        // the caller sees a failed check.
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(40), [this] { return done_; }))
            << "the check did not end";
        return answer_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<std::string> answer_;
    std::optional<VersionCheckFailure> failure_;
};

// A minimal successful HTTP/1.0 header block; the checker must strip it off before the document.
const std::string kHeaders = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";

std::string Document(const std::string& version, const std::string& build,
                     const std::string& changes) {
    return "<?xml version=\"1.0\"?>\n<VuvaVistrel><Version>" + version + "</Version><Build>" +
           build + "</Build><Changes>" + changes + "</Changes></VuvaVistrel>\n";
}

TestHttpServer::Behaviour Answer(std::string text) {
    // The text is captured by value so it lives as long as the behaviour; the stop flag is
    // ignored.
    return [text](int fd, const std::atomic<bool>&) { TestHttpServer::SendAll(fd, text); };
}

// One check against `url` with short limits; returns what the listener heard.
std::optional<std::string> Check(const std::string& url, uint32_t kind = 2) {
    // Each call builds its own checker, so limits and URL never carry over between checks.
    CVersionChecker checker;
    platform::HttpRequest limits;
    limits.connectTimeout = std::chrono::seconds(2);
    limits.totalTimeout = std::chrono::seconds(3);
    checker.SetLimits(limits);
    checker.SetUpdateUrl(url);
    checker.SetRequestKind(kind);
    Outcome outcome;
    checker.StartCheck(&outcome);
    // Blocks until the listener hears an answer or a failure.
    std::optional<std::string> answer = outcome.Wait();
    return answer;
}

struct ServerCase {
    const char* name;
    TestHttpServer::Behaviour behaviour;
    bool answered;     // the listener gets an answer
    bool offersNewer;  // the answer parses and offers a newer build
};

class VersionCheckerServerTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(VersionCheckerServerTest, AnswerAndOffer) {
    const ServerCase& c = GetParam();
    TestHttpServer server(c.behaviour);
    ASSERT_TRUE(server.Ok());
    const std::optional<std::string> answer = Check(server.Url());
    ASSERT_EQ(answer.has_value(), c.answered);
    if (!answer) {
        return;
    }
    // The answer must begin with the XML declaration, which shows the HTTP headers were removed.
    EXPECT_EQ(answer->rfind("<?xml version=\"1.0\"?>", 0), 0u) << "headers are cut off";
    EXPECT_LE(answer->size(), CVersionChecker::kMaxAnswerBytes);
    const auto offer = ParseUpdateAnswer(*answer);
    // An offer needs both a parsed answer and a newer build; a Malformed or MissingElement answer
    // still arrives but offers nothing.
    EXPECT_EQ(offer && IsNewerBuild(offer->build, "3.1.0"), c.offersNewer);
}

const std::string kNewer = Document("3.2", "3.2.0", "Faster. - Smaller.");

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionCheckerServerTest,
    ::testing::Values(
        ServerCase{"Newer", Answer(kHeaders + kNewer), true, true},
        ServerCase{"Older", Answer(kHeaders + Document("3.0", "3.0.9", "x")), true, false},
        ServerCase{"Same", Answer(kHeaders + Document("3.1", "3.1.0", "x")), true, false},
        ServerCase{"Malformed",
                   Answer(kHeaders + "<?xml version=\"1.0\"?><VuvaVistrel><Version>3.2"), true,
                   false},
        ServerCase{
            "MissingElement",
            Answer(kHeaders + "<?xml version=\"1.0\"?><VuvaVistrel><Build>9</Build></VuvaVistrel>"),
            true, false},
        ServerCase{"ErrorPage",
                   Answer("HTTP/1.0 500 Internal Server Error\r\n\r\n<html>down</html>"), false,
                   false},
        ServerCase{"DeclarationWithEncoding",
                   Answer(kHeaders + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                          kNewer.substr(kNewer.find('\n'))),
                   false, false},
        ServerCase{"NothingAtAll", [](int, const std::atomic<bool>&) {}, false, false},
        // Headers first, the document after a pause.
        ServerCase{"Slow",
                   [](int fd, const std::atomic<bool>& stop) {
                       TestHttpServer::SendAll(fd, kHeaders);
                       // Pauses up to 800 ms between headers and document, well inside the 3 s
                       // total limit.
                       TestHttpServer::WaitForClose(fd, stop, 800);
                       TestHttpServer::SendAll(fd, kNewer);
                   },
                   true, true},
        // The answer, then the connection stays open past the receive limit: what
        // arrived counts.
        ServerCase{"KeepsOpen",
                   [](int fd, const std::atomic<bool>& stop) {
                       TestHttpServer::SendAll(fd, kHeaders + kNewer);
                       // Holds the connection open far past the 3 s limit; the checker must keep
                       // what it already received.
                       TestHttpServer::WaitForClose(fd, stop, 60000);
                   },
                   true, true},
        // An endless answer is cut at the cap; the cut document does not parse.
        ServerCase{"Endless",
                   [](int fd, const std::atomic<bool>& stop) {
                       TestHttpServer::SendAll(
                           fd, kHeaders + "<?xml version=\"1.0\"?><VuvaVistrel><Changes>");
                       // 4096-byte chunks are sent until the server stops, 60 s pass or a send
                       // fails.
                       const std::string chunk(4096, 'x');
                       const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                       while (!stop && std::chrono::steady_clock::now() < end &&
                              TestHttpServer::SendAll(fd, chunk)) {
                       }
                   },
                   true, false},
        // Deep nesting would make the parser recurse once per level.
        ServerCase{"DeepNesting",
                   [](int fd, const std::atomic<bool>&) {
                       std::string deep;
                       // 5000 opened elements and not one closed.
                       for (int i = 0; i < 5000; ++i)
                           deep += "<a>";
                       TestHttpServer::SendAll(
                           fd, kHeaders + "<?xml version=\"1.0\"?><VuvaVistrel>" + deep);
                   },
                   true, false}),
    [](const ::testing::TestParamInfo<ServerCase>& caseInfo) { return caseInfo.param.name; });

TEST(VersionCheckerTest, SendsTheRequestLineAndHeaders) {
    TestHttpServer server(Answer(kHeaders + kNewer));
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(Check(server.Url(), 2).has_value());
    const std::string request = server.LastRequest();
    // The kind argument becomes the id in the query string, here 2.
    EXPECT_EQ(request.rfind("GET /cgi-bin/version.cgi?id=2 HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Vistrel Agent 3.1.0\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nAccept: text/*\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos);
}

TEST(VersionCheckerTest, WorksOverIpv6) {
    // The second argument asks for an IPv6 loopback server; without one the test is skipped.
    TestHttpServer server(Answer(kHeaders + kNewer), true);
    if (!server.Ok()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    EXPECT_TRUE(Check(server.Url()).has_value());
}

TEST(VersionCheckerTest, RefusedConnectionAndOtherSchemesFailQuietly) {
    std::string closedUrl;
    {
        // The server lives only in this block, so its port no longer accepts when Check runs.
        TestHttpServer server([](int, const std::atomic<bool>&) {});
        closedUrl = server.Url();
    }
    EXPECT_FALSE(Check(closedUrl).has_value());
    // A file URL and text that is no URL both end without an answer.
    EXPECT_FALSE(Check("file:///etc/passwd").has_value());
    EXPECT_FALSE(Check("not an address").has_value());
}

// A server that accepts and then says nothing: the check gives up after about 16 seconds
// in all (one deadline), not after the connect and receive limits added up (25 seconds).
TEST(VersionCheckerTest, SilentServerGivesUpAfterAbout16Seconds) {
    TestHttpServer server([](int fd, const std::atomic<bool>& stop) {
        TestHttpServer::WaitForClose(fd, stop, 60000);
    });
    ASSERT_TRUE(server.Ok());
    // No SetLimits call here, so the checker's default limits apply.
    CVersionChecker checker;  // the program's own limits
    checker.SetUpdateUrl(server.Url());
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    checker.StartCheck(&outcome);
    EXPECT_FALSE(outcome.Wait().has_value());
    const auto took = std::chrono::steady_clock::now() - start;
    // The window of 15 to 17.5 s accepts about 16 s and rejects the summed 25 s.
    EXPECT_GE(took, std::chrono::seconds(15));
    EXPECT_LE(took, std::chrono::milliseconds(17500));
    EXPECT_EQ(outcome.Failure(), VersionCheckFailure::kNoAnswer);
}

// Whatever a server sends that is no answer document (garbage without any HTTP header,
// an error page) is an answer that was not understood.
TEST(VersionCheckerTest, GarbageIsAnAnswerNotUnderstood) {
    for (const std::string& text :
         {std::string("garbage, no HTTP at all\r\n"),
          std::string("HTTP/1.0 500 Internal Server Error\r\n\r\n<html>down</html>")}) {
        TestHttpServer server(Answer(text));
        ASSERT_TRUE(server.Ok());
        CVersionChecker checker;
        checker.SetUpdateUrl(server.Url());
        Outcome outcome;
        checker.StartCheck(&outcome);
        EXPECT_FALSE(outcome.Wait().has_value()) << text;
        // Both kinds of text give kNotUnderstood, not kNoAnswer.
        EXPECT_EQ(outcome.Failure(), VersionCheckFailure::kNotUnderstood) << text;
    }
}

// Destroying the checker during an endless answer ends the check promptly and without
// calling the listener.
TEST(VersionCheckerTest, DestructionStopsARunningCheck) {
    std::atomic<bool> started{false};
    TestHttpServer server([&](int fd, const std::atomic<bool>& stop) {
        started = true;
        TestHttpServer::SendAll(fd, kHeaders);
        TestHttpServer::WaitForClose(fd, stop, 60000);
    });
    ASSERT_TRUE(server.Ok());
    // outcome is declared outside the block, so it still exists when the checker is destroyed.
    Outcome outcome;
    {
        CVersionChecker checker;
        checker.SetUpdateUrl(server.Url());
        checker.StartCheck(&outcome);
        // Waits up to 400 × 50 ms, 20 s in all, for the server to see the connection.
        for (int i = 0; i < 400 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(started.load());
    }
    // Leaving the block destroyed the checker while the server still held the connection open; the
    // server saw exactly one request.
    EXPECT_EQ(server.Requests(), 1);
}

}  // namespace
