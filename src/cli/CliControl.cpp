/*
 * Runs the close and kill console commands. Each checks its words, builds a ControlRequest,
 * executes it with a platform connection closer, and hands the outcome to Report. Report prints
 * "done" on standard output with status 0, or the outcome text on standard error with status 1.
 * Close rebuilds its two endpoints into the five words ControlRequest::Parse reads, so the address
 * and port checks are left to that parser. Kill loads the process facts first and puts the
 * process's start time into the request.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "core/engine/ControlRequest.h"
#include "core/engine/ProcessInfo.h"
#include "platform/ConnectionCloser.h"
#include "platform/Rights.h"

namespace {

// "ADDRESS:PORT", or "[IPV6]:PORT" (a bare IPv6 address holds colons of its own).
bool SplitEndpoint(std::string_view text, std::string& address, std::string& port) {
    // With brackets, the address is the text between '[' and the first "]:"; e.g. "[::1]:8080"
    // gives "::1" and "8080".
    if (text.starts_with('[')) {
        const size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            return false;
        }
        address = std::string(text.substr(1, close - 1));
        port = std::string(text.substr(close + 2));
        return true;
    }
    // Without brackets the last colon splits, so "a:b:80" gives "a:b" and "80"; neither part is
    // checked here.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    address = std::string(text.substr(0, colon));
    port = std::string(text.substr(colon + 1));
    return true;
}

// `right` names what a refusal for want of rights needs ("another user's process needs").
int Report(const std::string& what, ControlOutcome outcome, const std::string& right) {
    if (outcome == ControlOutcome::kDone) {
        std::printf("%s: done\n", what.c_str());
        return 0;
    }
    std::fprintf(stderr, "reri-vistrel-cli: %s: %s%s\n", what.c_str(), ControlOutcomeText(outcome),
                 outcome == ControlOutcome::kNotPermitted ? right.c_str() : "");
    return 1;
}

}  // namespace

// close: removes one TCP connection given by its two endpoints (the peer sees a reset).
int RunClose(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return UsageError("close needs LOCAL:PORT and REMOTE:PORT");
    }
    // The words are "close", local address, local port, remote address and remote port.
    std::vector<std::string> words(5);
    words[0] = "close";
    if (!SplitEndpoint(args[0], words[1], words[2]) ||
        !SplitEndpoint(args[1], words[3], words[4])) {
        return UsageError("an endpoint is ADDRESS:PORT, or [ADDRESS]:PORT for IPv6");
    }
    ControlRequest request;
    std::string error;
    if (!ControlRequest::Parse(words, request, error)) {
        return UsageError(error);
    }
    const auto closer = platform::CreateConnectionCloser();
    return Report("close " + args[0] + " " + args[1], ExecuteRequest(request, *closer),
                  std::string(" (needs ") +
                      platform::RightGrantedBy(platform::Right::CloseConnections) + ")");
}

// kill: ends the process with the PID at once.
int RunKill(const std::vector<std::string>& args) {
    long long pid = 0;
    if (args.size() != 1) {
        return UsageError("kill needs one PID");
    }
    // Accepts 1 through 4194304; anything else is a usage error with status kExitUsage.
    if (!ParseBoundedInt(args[0], 1, 4194304, pid)) {
        return UsageError("invalid PID '" + args[0] + "'");
    }
    ProcessInfo process(static_cast<uint32_t>(pid));
    process.LoadFacts(true);
    const std::string what =
        "kill " + args[0] + (process.Name().empty() ? "" : " (" + process.Name() + ")");
    // A zero start time is reported as gone without creating a closer.
    if (process.StartTime() == 0) {
        return Report(what, ControlOutcome::kGone, "");
    }
    const auto closer = platform::CreateConnectionCloser();
    // The request carries the start time read above along with the PID.
    return Report(what,
                  ExecuteRequest(ControlRequest::Kill(process.Pid(), process.StartTime()), *closer),
                  std::string(" (another user's process needs ") +
                      platform::RightGrantedBy(platform::Right::EndProcesses) + ")");
}
