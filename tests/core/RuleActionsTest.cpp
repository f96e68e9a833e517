/*
 * Checks ApplyRuleActions, which applies a MonitorRule's action bits to one ConnectionEntry. Hide
 * and Select change the entry's marks and styling directly. Sound, close, terminate, command and
 * message go through an IRuleSystem, here FakeSystem, which records each call as text. The tests
 * pin which rows and processes are left alone, the order of system calls, the marks that stop a
 * command or message from running twice, and how SplitCommandParams and CommandArguments turn a
 * parameter string into arguments filled from the entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"
#include "core/rules/RuleActions.h"
#include "platform/Privileges.h"
#include "platform/ProgramStart.h"

namespace {

class FakeSystem : public IRuleSystem {
public:
    // One text per call, in call order; programs holds the argument list of each StartProgram.
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> programs;

    void PlaySound() override { calls.push_back("sound"); }
    void CloseConnection(const ConnectionEntry&) override { calls.push_back("close"); }
    void TerminateProcess(uint32_t pid, uint64_t) override {
        calls.push_back("terminate " + std::to_string(pid));
    }
    void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      bool showWindow) override {
        calls.push_back("start " + program + (showWindow ? " shown" : " hidden"));
        programs.push_back(arguments);
    }
    void ShowMessage(const ConnectionEntry&, const MonitorRule& rule) override {
        calls.push_back("message " + rule.Message);
    }
};

// Defaults to a new TCP row owned by PID 4242, with an established state, an IPv4 local address
// and an IPv6 remote address. Ports are stored through HostPortToNet, and CommandArguments gives
// back 5000 and 443.
ConnectionEntry Entry(int32_t protocol = ConnectionEntry::kTcp, uint32_t pid = 4242) {
    ConnectionEntry e;
    e.protocol = protocol;
    ParseAddress("192.168.1.5", e.localAddr);
    ParseAddress("2001:db8::7", e.remoteAddr);
    e.localPort = HostPortToNet(5000);
    e.remotePort = HostPortToNet(443);
    e.pid = pid;
    e.state = platform::kStateEstablished;
    e.status = ConnectionEntry::kNew;
    e.processName = "curl";
    e.hostName = "host.example";
    e.countryName = "Germany";
    e.countryCode = "DE";
    return e;
}

MonitorRule Rule(uint32_t actions) {
    MonitorRule r("r", true);
    r.Actions = actions;
    return r;
}

}  // namespace

TEST(RuleActions, HideAndSelect) {
    FakeSystem sys;
    ConnectionEntry e = Entry();
    // With both bits in one rule, Hide prevails: the mark is set and the row stays unstyled.
    ApplyRuleActions(Rule(MonitorRule::kHide | MonitorRule::kSelect), e, sys);
    EXPECT_TRUE(e.HasMark(ConnectionEntry::kMarkHidden));
    EXPECT_FALSE(e.styled);

    MonitorRule select = Rule(MonitorRule::kSelect);
    select.Bold = true;
    ApplyRuleActions(select, e, sys);
    EXPECT_FALSE(e.HasMark(ConnectionEntry::kMarkHidden)) << "a later Select undoes the Hide";
    EXPECT_TRUE(e.styled);
    // Colours stay unset unless the rule sets them.
    EXPECT_FALSE(e.hasTextColor);
    EXPECT_FALSE(e.hasBackColor);
    EXPECT_TRUE(e.bold);
    EXPECT_EQ(e.status, ConnectionEntry::kNormal) << "the new-row highlight gives way";

    select.TextColor.Set(0x0000FF);
    select.BackColor.Set(0x00FF00);
    ConnectionEntry closed = Entry();
    closed.status = ConnectionEntry::kClosed;
    ApplyRuleActions(select, closed, sys);
    EXPECT_TRUE(closed.hasTextColor);
    EXPECT_EQ(closed.textColor, 0x0000FFu);
    EXPECT_EQ(closed.backColor, 0x00FF00u);
    // A closed row keeps its status; only kNew gives way to kNormal.
    EXPECT_EQ(closed.status, ConnectionEntry::kClosed);
    // Neither Hide nor Select reaches the system.
    EXPECT_TRUE(sys.calls.empty());
}

TEST(RuleActions, SystemActionsByProtocolAndOwner) {
    struct Case {
        const char* what;
        uint32_t actions;
        int32_t protocol;
        uint32_t pid;
        std::vector<std::string> calls;
    };
    // The test's own process id, used to check that a rule never terminates its own process.
    const uint32_t self = platform::CurrentProcessId();
    // Close acts only on TCP. Terminate spares PIDs 0 and 1, an unknown owner and the running
    // process. The order sound, close, terminate holds whatever order the bits are given in.
    const Case cases[] = {
        {"close TCP", MonitorRule::kClose, ConnectionEntry::kTcp, 4242, {"close"}},
        {"close UDP does nothing", MonitorRule::kClose, ConnectionEntry::kUdp, 4242, {}},
        {"sound", MonitorRule::kSound, ConnectionEntry::kUdp, 4242, {"sound"}},
        {"terminate", MonitorRule::kTerminate, ConnectionEntry::kTcp, 4242, {"terminate 4242"}},
        {"never PID 0", MonitorRule::kTerminate, ConnectionEntry::kTcp, 0, {}},
        {"never init", MonitorRule::kTerminate, ConnectionEntry::kTcp, 1, {}},
        {"never an unknown owner",
         MonitorRule::kTerminate,
         ConnectionEntry::kTcp,
         platform::kUnknownPid,
         {}},
        {"never itself", MonitorRule::kTerminate, ConnectionEntry::kTcp, self, {}},
        {"order: sound, close, terminate",
         MonitorRule::kTerminate | MonitorRule::kClose | MonitorRule::kSound,
         ConnectionEntry::kTcp,
         4242,
         {"sound", "close", "terminate 4242"}},
    };
    for (const Case& c : cases) {
        FakeSystem sys;
        ConnectionEntry e = Entry(c.protocol, c.pid);
        ApplyRuleActions(Rule(c.actions), e, sys);
        EXPECT_EQ(sys.calls, c.calls) << c.what;
    }
    // A Close rule whose port condition also matches the server's listener, a TIME_WAIT
    // remain or a row already reported closed leaves them alone.
    const struct {
        const char* what;
        int32_t state;
        uint8_t status;
    } notConnections[] = {
        {"listener", platform::kStateListen, ConnectionEntry::kNormal},
        {"time wait", platform::kStateTimeWait, ConnectionEntry::kNormal},
        {"gone", 0, ConnectionEntry::kClosed},
        {"reported closed", platform::kStateEstablished, ConnectionEntry::kClosed},
    };
    // A Close rule leaves rows that are not live connections untouched, judged by both state and
    // status.
    for (const auto& c : notConnections) {
        FakeSystem sys;
        ConnectionEntry e = Entry();
        e.state = c.state;
        e.status = c.status;
        ApplyRuleActions(Rule(MonitorRule::kClose), e, sys);
        EXPECT_TRUE(sys.calls.empty()) << c.what;
    }
    // MayTerminate gives the same answer on its own as the checks inside ApplyRuleActions.
    EXPECT_FALSE(MayTerminate(self));
    EXPECT_TRUE(MayTerminate(4242));
}

TEST(RuleActions, CommandAndMessageRunOnceUntilTheirMarkIsCleared) {
    FakeSystem sys;
    MonitorRule rule = Rule(MonitorRule::kCommand | MonitorRule::kMessage);
    rule.Command = "/usr/bin/logger";
    // Each %PID% is filled separately, giving two arguments.
    rule.CommandParams = "%PID% %PID%";
    // With false the program is started hidden.
    rule.CommandWindow = false;
    rule.Message = "hello";
    ConnectionEntry e = Entry();
    ApplyRuleActions(rule, e, sys);
    // The marks set by the first run stop both actions on the second.
    ApplyRuleActions(rule, e, sys);
    EXPECT_EQ(sys.calls,
              (std::vector<std::string>{"start /usr/bin/logger hidden", "message hello"}));
    // Arguments are handed over as a list, not joined into one command line.
    EXPECT_EQ(sys.programs[0], (std::vector<std::string>{"4242", "4242"}));

    // Clearing only the message mark runs only the message again.
    e.SetMark(ConnectionEntry::kMarkMessageShown, false);
    ApplyRuleActions(rule, e, sys);
    EXPECT_EQ(sys.calls.back(), "message hello");
    EXPECT_EQ(sys.calls.size(), 3u);
    e.SetMark(ConnectionEntry::kMarkCommandRun, false);
    ApplyRuleActions(rule, e, sys);
    // Clearing the command mark runs only the command again.
    EXPECT_EQ(sys.calls.size(), 4u);
}

TEST(CommandParams, SplitsOnBlanksAndGroupsInQuotes) {
    struct Case {
        const char* params;
        std::vector<std::string> args;
    };
    // Blanks and tabs separate arguments. Quotes group text, are removed and join with text next
    // to them. A pair of quotes gives an empty argument, a doubled quote inside quotes gives one
    // literal quote, and an unclosed quote runs to the end.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"  a \t b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"--to=\"%HOSTNAME%\" %PID%", {"--to=%HOSTNAME%", "%PID%"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandParams(c.params), c.args) << c.params;
    }
}

TEST(CommandParams, PlaceholdersStayInsideTheirArgument) {
    ConnectionEntry e = Entry();
    e.hostName = "evil host; rm -rf ~ $(touch x) \"q\" %PID%\nnext";
    e.pid = 7;
    // The string is split before placeholders are filled, so a host name with blanks and quotes
    // stays one argument and its %PID% is not expanded. An unknown placeholder and a lone % are
    // kept as written.
    const std::vector<std::string> args = CommandArguments(
        "%LOC_ADDR%:%LOC_PORT% %REM_ADDR% %REM_PORT% \"h=%HOSTNAME%\" %PROCESS% "
        "%COUNTRY% %CCODE% %PID% %UNKNOWN% 100%",
        e);
    const std::vector<std::string> expected = {
        "192.168.1.5:5000",
        "2001:db8::7",
        "443",
        "h=evil host; rm -rf ~ $(touch x) \"q\" %PID%\nnext",  // not scanned again
        "curl",
        "Germany",
        "DE",
        "7",
        "%UNKNOWN%",
        "100%"};
    EXPECT_EQ(args, expected);
}
