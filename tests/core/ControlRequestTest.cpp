/*
 * Checks how requests to the helper are built and read. ControlRequest::Close and
 * ControlRequest::Kill build a request, and ToArguments turns it into a list of words. Parse and
 * Check read such a list back. A round trip must restore every field. Parse must refuse any list
 * that departs from the exact form, report an error and leave pid and startTime at zero. Check
 * gives PID 1 an outcome of its own, and each outcome code must have a distinct text.
 */
#include "core/engine/ControlRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"

namespace {

using Args = std::vector<std::string>;

TEST(ControlRequest, ArgumentsRoundTrip) {
    ConnectionEntry v4;
    ASSERT_TRUE(ParseAddress("192.0.2.7", v4.localAddr));
    ASSERT_TRUE(ParseAddress("198.51.100.1", v4.remoteAddr));
    // Ports are stored through HostPortToNet, yet ToArguments writes them as plain decimal, so
    // 40000 set here comes out as the word "40000".
    v4.localPort = HostPortToNet(40000);
    v4.remotePort = HostPortToNet(443);
    // The IPv6 entry copies the ports from v4 and replaces only the two addresses, so the two
    // entries differ in address family alone.
    ConnectionEntry v6 = v4;
    ASSERT_TRUE(ParseAddress("2001:db8::1", v6.localAddr));
    ASSERT_TRUE(ParseAddress("fe80::2", v6.remoteAddr));

    // With no cookie set the request has five words; the sixth word appears once a cookie is
    // given, and Parse refuses a cookie word of 0.
    EXPECT_EQ(ControlRequest::Close(v4).ToArguments(),
              (Args{"close", "192.0.2.7", "40000", "198.51.100.1", "443"}));
    ConnectionEntry known = v4;
    // The largest 64-bit unsigned value, to show the cookie is written in full, with no sign and
    // nothing cut off.
    known.cookie = 18446744073709551615ULL;
    EXPECT_EQ(ControlRequest::Close(known).ToArguments(),
              (Args{"close", "192.0.2.7", "40000", "198.51.100.1", "443", "18446744073709551615"}));
    // Each kind of request, both address families and a cookie must survive ToArguments followed
    // by Parse; the kill request carries a PID and a start time in place of addresses.
    for (const ControlRequest& sent :
         {ControlRequest::Close(v4), ControlRequest::Close(v6), ControlRequest::Close(known),
          ControlRequest::Kill(4242, 123456789012345ULL)}) {
        ControlRequest read;
        std::string error;
        ASSERT_TRUE(ControlRequest::Parse(sent.ToArguments(), read, error)) << error;
        // Fields a kind does not use are compared too, so Parse must set them exactly as the
        // builder does.
        EXPECT_EQ(read.kind, sent.kind);
        EXPECT_EQ(read.localAddr, sent.localAddr);
        EXPECT_EQ(read.localPort, sent.localPort);
        EXPECT_EQ(read.remoteAddr, sent.remoteAddr);
        EXPECT_EQ(read.remotePort, sent.remotePort);
        EXPECT_EQ(read.cookie, sent.cookie);
        EXPECT_EQ(read.pid, sent.pid);
        EXPECT_EQ(read.startTime, sent.startTime);
    }
}

// The helper runs with more rights than its caller: everything but the exact form is
// refused, and a refused request leaves nothing half-filled behind.
TEST(ControlRequest, ParseRefusesEverythingButTheExactForm) {
    const struct {
        const char* why;
        Args args;
    } cases[] = {
        {"nothing", {}},
        {"unknown verb", {"open", "1", "2"}},
        {"verb case", {"KILL", "100", "5"}},
        {"kill, missing start", {"kill", "100"}},
        {"kill, extra word", {"kill", "100", "5", "6"}},
        {"PID 0", {"kill", "0", "5"}},
        {"PID -1", {"kill", "-1", "5"}},
        {"PID with sign", {"kill", "+100", "5"}},
        {"PID beyond the kernel's", {"kill", "4194305", "5"}},
        {"PID overflowing", {"kill", "99999999999999999999999", "5"}},
        {"PID in hex", {"kill", "0x64", "5"}},
        {"PID with blank", {"kill", " 100", "5"}},
        {"PID with tail", {"kill", "100;reboot", "5"}},
        {"start 0", {"kill", "100", "0"}},
        {"start not a number", {"kill", "100", "now"}},
        {"start overflowing", {"kill", "100", "18446744073709551616"}},
        {"close, missing port", {"close", "127.0.0.1", "80", "127.0.0.1"}},
        {"close, cookie not a number", {"close", "127.0.0.1", "80", "127.0.0.1", "81", "x"}},
        {"close, cookie 0", {"close", "127.0.0.1", "80", "127.0.0.1", "81", "0"}},
        {"close, cookie signed", {"close", "127.0.0.1", "80", "127.0.0.1", "81", "-5"}},
        {"close, cookie overflowing",
         {"close", "127.0.0.1", "80", "127.0.0.1", "81", "18446744073709551616"}},
        {"close, extra word", {"close", "127.0.0.1", "80", "127.0.0.1", "81", "5", "6"}},
        {"PID 1", {"kill", "1", "5"}},
        {"host name", {"close", "localhost", "80", "127.0.0.1", "81"}},
        {"short IPv4", {"close", "127.1", "80", "127.0.0.1", "81"}},
        {"mixed families", {"close", "127.0.0.1", "80", "::1", "81"}},
        {"zone", {"close", "fe80::1%eth0", "80", "fe80::2", "81"}},
        {"wildcard", {"close", "0.0.0.0", "80", "127.0.0.1", "81"}},
        {"IPv6 wildcard", {"close", "::1", "80", "::", "81"}},
        {"multicast", {"close", "127.0.0.1", "80", "224.0.0.1", "81"}},
        {"IPv6 multicast", {"close", "::1", "80", "ff02::1", "81"}},
        {"port 0", {"close", "127.0.0.1", "0", "127.0.0.1", "81"}},
        {"port too big", {"close", "127.0.0.1", "80", "127.0.0.1", "65536"}},
        {"port negative", {"close", "127.0.0.1", "-80", "127.0.0.1", "81"}},
        {"port as service", {"close", "127.0.0.1", "http", "127.0.0.1", "81"}},
        {"option-like word", {"close", "--help", "80", "127.0.0.1", "81"}},
        {"embedded NUL", {"close", std::string("127.0.0.1\0x", 11), "80", "127.0.0.1", "81"}},
        {"very long word", {"kill", std::string(5000, '7'), "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ControlRequest out;
        // Seeded with a nonzero PID so the check below proves that a refused Parse resets it
        // rather than leaving it as it was.
        out.pid = 77;
        std::string error;
        EXPECT_FALSE(ControlRequest::Parse(c.args, out, error));
        // Every refusal must also explain itself through error.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.pid, 0u);
        EXPECT_EQ(out.startTime, 0u);
    }
}

// PID 1 is refused where the request is read, with the same words the kill itself uses.
TEST(ControlRequest, InitIsRefusedAsProtectedWhereTheRequestIsRead) {
    ControlRequest out;
    std::string error;
    // Check answers with an outcome instead of a bool: PID 1 gets kProtected together with the
    // same text ControlOutcomeText gives, while PID 2 passes as kDone.
    EXPECT_EQ(ControlRequest::Check({"kill", "1", "5"}, out, error), ControlOutcome::kProtected);
    EXPECT_EQ(error, ControlOutcomeText(ControlOutcome::kProtected));
    EXPECT_EQ(ControlRequest::Check({"kill", "2", "5"}, out, error), ControlOutcome::kDone);
    // A leading zero still reads as PID 1, so "01" meets the protection instead of being turned
    // away as a malformed word.
    EXPECT_EQ(ControlRequest::Check({"kill", "01", "5"}, out, error), ControlOutcome::kProtected);
}

TEST(ControlRequest, OutcomesHaveDistinctTexts) {
    std::vector<std::string> seen;
    // Casts each code from 0 to 6 to an outcome; every text must be non-empty and differ from all
    // the texts before it.
    for (int code = 0; code <= 6; ++code) {
        const std::string text = ControlOutcomeText(static_cast<ControlOutcome>(code));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
    // The helper's codes never collide with pkexec's own.
    EXPECT_LT(static_cast<int>(ControlOutcome::kFailed), kPkexecNotAuthorized);
}

}  // namespace
