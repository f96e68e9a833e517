/*
 * Checks the update check. IsNewerBuild compares build texts, ParseUpdateAnswer turns the server's
 * XML into an UpdateOffer, FormatChanges and UpdateMessage prepare it for display, and
 * DecideUpdateSchedule picks the timer step. CVersionChecker builds the HTTP request and runs it
 * through an injected IHttpClient while Busy is true. It then tells an IVersionListener either the
 * answer text from the XML declaration on, or a failure kind. FakeClient returns a scripted result
 * and Recorder collects the listener calls, while WaitIdle polls Busy before a test reads what was
 * recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/lang/Translator.h"
#include "core/update/CVersionChecker.h"
#include "core/update/IVersionListener.h"
#include "core/update/UpdateAnswer.h"

namespace {

// The texts are compared code unit by code unit, not as version numbers. "3.10" beats "3.1.0"
// because '0' sorts after '.', while "10.0" loses because '1' sorts before '3'. A longer text with
// an equal start, such as "3.1.0 ", counts as newer, and the empty text never does.
TEST(UpdateAnswerTest, BuildComparisonIsOrdinal) {
    struct Case {
        const char* build;
        bool newer;
    };
    for (const Case& c : {Case{"3.1.1", true}, Case{"3.10", true}, Case{"3.2", true},
                          Case{"3.1.0", false}, Case{"3.0.9", false}, Case{"10.0", false},
                          Case{"", false}, Case{"3.1.0 ", true}, Case{"\xC3\xA9", true}}) {
        EXPECT_EQ(IsNewerBuild(c.build, "3.1.0"), c.newer) << c.build;
    }
    // Code units, not code points: U+FF5E sorts after a surrogate pair in UTF-16.
    EXPECT_TRUE(IsNewerBuild("\xEF\xBD\x9E", "\xF0\x9F\x98\x80"));
}

// The three elements may come in any order, and text after the root element is ignored.
TEST(UpdateAnswerTest, ParsesTheThreeElementsInAnyOrder) {
    const auto offer = ParseUpdateAnswer(
        "<?xml version=\"1.0\"?>\n<VuvaVistrel><Changes>a</Changes><Build>3.2.0</Build>"
        "<Version>3.2</Version></VuvaVistrel>\ntrailing text");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "3.2");
    EXPECT_EQ(offer->build, "3.2.0");
    EXPECT_EQ(offer->changes, "a");
}

// Refused: empty text, a declaration alone, another root element, a missing Changes, a root left
// open, and Changes holding unclosed elements.
TEST(UpdateAnswerTest, RejectsWhatIsNoOffer) {
    for (const char* text :
         {"", "<?xml version=\"1.0\"?>",
          "<?xml version=\"1.0\"?><Other><Version>1</Version>"
          "<Build>9</Build><Changes/></Other>",
          "<?xml version=\"1.0\"?><VuvaVistrel><Version>1</Version><Build>9</Build></VuvaVistrel>",
          "<?xml version=\"1.0\"?><VuvaVistrel><Version>1</Version>",
          "<?xml version=\"1.0\"?><VuvaVistrel><Version>1</Version><Build>9</Build><Changes>"
          "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
          "<a><a><a><a><a><a><a><a></Changes></VuvaVistrel>"}) {
        EXPECT_FALSE(ParseUpdateAnswer(text)) << text;
    }
    std::string deep = "<?xml version=\"1.0\"?><VuvaVistrel>";
    for (int i = 0; i < 20000; ++i) {
        deep += "<a>";
    }
    // 20000 open levels must be refused with a false result rather than parsed to the end.
    EXPECT_FALSE(ParseUpdateAnswer(deep));
}

// Whitespace before a dash becomes a single line break, so "\t - Smaller." starts a new line and "
// -Fixed" does too, while CRLF becomes LF.
TEST(UpdateAnswerTest, FormatsChanges) {
    EXPECT_EQ(FormatChanges("Faster.\t - Smaller. -Fixed"), "Faster.\n- Smaller.\n-Fixed");
    EXPECT_EQ(FormatChanges("a\r\nb"), "a\nb");
}

// The server's texts are inserted as they are: a "%n" or "%s" in them is no format.
TEST(UpdateAnswerTest, MessageTakesServerTextsLiterally) {
    // UpdateMessage builds on translated texts, so the shipped English file is loaded first. The
    // version text must appear unchanged, and "$(app)" in the changes is not replaced.
    ClearLanguageTable();
    ASSERT_TRUE(LoadLanguageFile(RV_SOURCE_DIR "/data/Language/English.rc"));
    const UpdateOffer offer{"%s%n<b>9</b>", "9", "<script>x</script>. - $(app)"};
    const std::string message = UpdateMessage(offer);
    EXPECT_EQ(
        message.rfind("A new version of Reri Vistrel is available.\n\nVersion %s%n<b>9</b> ", 0),
        0u)
        << message;
    EXPECT_NE(message.find("<script>x</script>.\n- $(app)"), std::string::npos) << message;
}

// Checking off stops the timer, a last check of 0 starts a check, and a busy checker waits.
// Otherwise whole days since the last check are compared with the interval: 6.5 days truncates to
// 6, which is below 7, so it waits, while exactly 7 starts a check. A last check 3 days ahead
// gives −3 and waits, and interval 0 always checks.
TEST(UpdateAnswerTest, ScheduleDecisions) {
    constexpr int64_t day = 86400;
    constexpr int64_t now = 1'800'000'000;
    struct Case {
        const char* name;
        int32_t checkUpdates;
        int32_t interval;
        int64_t lastCheck;
        bool busy;
        ScheduleStep step;
    };
    for (const Case& c : {
             Case{"off", 0, 1, 0, false, ScheduleStep::StopTimer},
             Case{"never checked", 1, 1, 0, false, ScheduleStep::StartCheck},
             Case{"checked just now", 1, 1, now, false, ScheduleStep::Wait},
             Case{"one day short of the interval", 1, 7, now - 6 * day - day / 2, false,
                  ScheduleStep::Wait},
             Case{"interval reached", 1, 7, now - 7 * day, false, ScheduleStep::StartCheck},
             Case{"busy", 1, 1, 0, true, ScheduleStep::Wait},
             // A clock set back: the last check lies in the future; whole days truncate
             // towards zero, so it waits.
             Case{"last check in the future", 1, 1, now + 3 * day, false, ScheduleStep::Wait},
             Case{"interval 0 checks every run", 1, 0, now, false, ScheduleStep::StartCheck},
         }) {
        EXPECT_EQ(DecideUpdateSchedule(c.checkUpdates, c.interval, c.lastCheck, now, c.busy),
                  c.step)
            << c.name;
    }
}

// The answer must start at exactly <?xml version="1.0"?>. A declaration that also names an
// encoding, or empty text, gives nothing.
TEST(UpdateAnswerTest, AnswerStartsAtTheExactDeclaration) {
    EXPECT_EQ(CVersionChecker::AnswerFrom("HTTP/1.0 200\r\n\r\n<?xml version=\"1.0\"?><a/>tail"),
              "<?xml version=\"1.0\"?><a/>tail");
    EXPECT_FALSE(CVersionChecker::AnswerFrom("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"));
    EXPECT_FALSE(CVersionChecker::AnswerFrom(""));
}

// id=kind is appended with '?', or with '&' when the URL already has a query. The headers must be
// exactly these two.
TEST(UpdateAnswerTest, RequestCarriesKindAndAgent) {
    const auto request = CVersionChecker::BuildRequest("http://h/cgi-bin/version.cgi", 2, {});
    EXPECT_EQ(request.url, "http://h/cgi-bin/version.cgi?id=2");
    EXPECT_EQ(request.headers,
              (std::vector<std::string>{"Accept: text/*", "User-Agent: Vistrel Agent 3.1.0"}));
    EXPECT_EQ(CVersionChecker::BuildRequest("http://h/v?x=1", 1, {}).url, "http://h/v?x=1&id=1");
}

// A client that hands back a scripted body, or blocks until stopped.
class FakeClient : public platform::IHttpClient {
public:
    // With block set, Get keeps polling stop every 5 ms before it returns, so a check stays
    // running until the checker stops it.
    explicit FakeClient(platform::HttpResult result, bool block = false)
        : result_(std::move(result)), block_(block) {}
    platform::HttpResult Get(const platform::HttpRequest& request,
                             const std::atomic<bool>& stop) override {
        url = request.url;
        while (block_ && !stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return result_;
    }
    std::string url;

private:
    platform::HttpResult result_;
    bool block_;
};

class Recorder : public IVersionListener {
public:
    // The comma operator stores the text and then counts the call.
    void OnVersionAnswer(const std::string& text) override { answer = text, ++calls; }
    void OnVersionCheckFailed(VersionCheckFailure why) override {
        lastFailure = why;
        ++failures;
    }
    std::string answer;
    // Atomic because the checker's thread writes these while the test thread reads them.
    std::atomic<VersionCheckFailure> lastFailure{VersionCheckFailure::kNoAnswer};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
};

// Polls at most 2000 × 5 ms, about 10 s, and returns even if still busy, so tests check Busy or
// the counts afterwards.
void WaitIdle(const CVersionChecker& checker) {
    for (int i = 0; i < 2000 && checker.Busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// AnswerFrom cuts off the "junk" prefix, and the default request kind 1 appears as id=1 in the
// requested URL.
TEST(UpdateAnswerTest, CheckerHandsOverTheAnswerOnceAndClearsBusy) {
    auto client = std::make_unique<FakeClient>(
        platform::HttpResult{true, "junk<?xml version=\"1.0\"?><x/>", false, false});
    FakeClient* raw = client.get();
    CVersionChecker checker(std::move(client));
    EXPECT_EQ(checker.RequestKind(), 1u);
    Recorder recorder;
    checker.StartCheck(&recorder);
    WaitIdle(checker);
    EXPECT_FALSE(checker.Busy());
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.answer, "<?xml version=\"1.0\"?><x/>");
    EXPECT_EQ(raw->url, "http://www.quorvane.example/cgi-bin/version.cgi?id=1");

    // A second check on the same checker works the same way.
    checker.StartCheck(&recorder);
    WaitIdle(checker);
    EXPECT_EQ(recorder.calls, 2) << recorder.failures << " failures";
}

// A default HttpResult counts as nothing received, so only the failure callback fires, with
// kNoAnswer.
TEST(UpdateAnswerTest, CheckerWithoutConnectionReportsFailure) {
    CVersionChecker checker(std::make_unique<FakeClient>(platform::HttpResult{}));
    Recorder recorder;
    checker.StartCheck(&recorder);
    WaitIdle(checker);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.lastFailure, VersionCheckFailure::kNoAnswer);
}

// A server that sent something without an answer document (an error page, garbage) did
// answer: the failure says the answer was not understood; one that sent nothing did not.
TEST(UpdateAnswerTest, CheckerTellsAnAnswerNotUnderstoodFromNoAnswer) {
    // HttpResult is filled by position. The cases that expect kNotUnderstood set the fifth field,
    // and the silent one sets the fourth instead.
    struct Case {
        const char* what;
        platform::HttpResult result;
        VersionCheckFailure expected;
    };
    const Case cases[] = {
        {"garbage",
         {true, "\x7f\x01garbage", false, false, true},
         VersionCheckFailure::kNotUnderstood},
        {"error page",
         {true, "<html>down</html>", false, false, true},
         VersionCheckFailure::kNotUnderstood},
        {"status line only", {true, "", false, false, true}, VersionCheckFailure::kNotUnderstood},
        {"connected, then silence", {true, "", false, true, false}, VersionCheckFailure::kNoAnswer},
    };
    for (const Case& c : cases) {
        CVersionChecker checker(std::make_unique<FakeClient>(c.result));
        Recorder recorder;
        // lastFailure starts as the other kind, so the check passes only if the callback really
        // set it.
        recorder.lastFailure = c.expected == VersionCheckFailure::kNoAnswer
                                   ? VersionCheckFailure::kNotUnderstood
                                   : VersionCheckFailure::kNoAnswer;
        checker.StartCheck(&recorder);
        WaitIdle(checker);
        EXPECT_EQ(recorder.calls, 0) << c.what;
        EXPECT_EQ(recorder.failures, 1) << c.what;
        EXPECT_EQ(recorder.lastFailure, c.expected) << c.what;
    }
}

// Connecting and receiving share one deadline of about 16 seconds (15 seconds of
// receiving and the last wait), never their sum.
TEST(UpdateAnswerTest, OneDeadlineForTheWholeExchange) {
    // The defaults and a built request must both carry the 16-second total, with the connect
    // timeout no longer than that.
    const platform::HttpRequest defaults;
    EXPECT_EQ(defaults.totalTimeout, std::chrono::seconds(16));
    EXPECT_LE(defaults.connectTimeout, defaults.totalTimeout);
    const platform::HttpRequest request = CVersionChecker::BuildRequest("http://h/v.cgi", 2, {});
    EXPECT_EQ(request.totalTimeout, std::chrono::seconds(16));
}

// The blocking client keeps the check running until the checker's destructor sets stop. Busy is
// true right after StartCheck, and the listener hears nothing afterwards.
TEST(UpdateAnswerTest, DestroyingTheCheckerStopsItsCheckSilently) {
    Recorder recorder;
    {
        CVersionChecker checker(std::make_unique<FakeClient>(
            platform::HttpResult{true, "<?xml version=\"1.0\"?>", false, false}, true));
        checker.StartCheck(&recorder);
        EXPECT_TRUE(checker.Busy());
    }
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(recorder.failures, 0);
}

}  // namespace
