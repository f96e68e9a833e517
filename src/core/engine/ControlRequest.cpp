/*
 * Builds, turns into words, reads back and carries out requests to close a TCP connection or end a
 * process. Close and Kill fill a request from listed data, and ToArguments writes it as words for
 * the privileged helper. The helper reads those words with Check, whose strict parsing accepts
 * exactly the forms ToArguments produces. HasRightsFor decides whether this process can act
 * itself, and ExecuteRequest maps the platform's results onto ControlOutcome codes.
 */
#include "core/engine/ControlRequest.h"

#include <cerrno>
#include <charconv>
#include <string_view>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "platform/ConnectionCloser.h"
#include "platform/Privileges.h"
#include "platform/ProcessFacts.h"

namespace {

// The largest PID the kernel hands out (PID_MAX_LIMIT on 64-bit systems).
constexpr uint64_t kMaxPid = 4194304;
// No numeric address or number is longer; longer words are refused before parsing.
constexpr size_t kMaxWord = 45;

// A whole decimal number within [low, high]: digits only, no sign, no blank.
bool ParseNumber(std::string_view text, uint64_t low, uint64_t high, uint64_t& out) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    // Every character is checked as a digit first, so signs, blanks and hex prefixes are refused
    // before from_chars sees the text.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // ec reports overflow of a 20-digit text such as 99999999999999999999, and the bounds do the
    // rest. For example, "65536" with high 65535 fails here.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

bool ParseHostAddress(std::string_view text, IpAddress& out) {
    // ParseAddress accepts a "%zone" and drops it, so a zone is refused here; otherwise the parsed
    // address would not be the whole text.
    if (text.find('%') != std::string_view::npos || !ParseAddress(text, out)) {
        return false;
    }
    // A connection has a real address at each end: never a wildcard or a group.
    return !out.IsAny() && (out.IsV6() ? out.bytes[0] != 0xff : (out.bytes[0] & 0xf0) != 0xe0);
}

}  // namespace

const char* ControlOutcomeText(ControlOutcome outcome) {
    switch (outcome) {
        case ControlOutcome::kDone:
            return "done";
        case ControlOutcome::kNotPermitted:
            return "not permitted";
        case ControlOutcome::kUsage:
            return "invalid request";
        case ControlOutcome::kGone:
            return "no such connection or process";
        case ControlOutcome::kNotSupported:
            return "not supported by the system";
        case ControlOutcome::kProtected:
            return "refused: protected process";
        case ControlOutcome::kFailed:
            break;
    }
    return "failed";
}

ControlRequest ControlRequest::Close(const ConnectionEntry& entry) {
    ControlRequest r;
    r.kind = kClose;
    r.localAddr = entry.localAddr;
    r.localPort = entry.localPort;
    r.remoteAddr = entry.remoteAddr;
    r.remotePort = entry.remotePort;
    r.cookie = entry.cookie;
    return r;
}

ControlRequest ControlRequest::Kill(uint32_t pid, uint64_t startTime) {
    ControlRequest r;
    r.kind = kKill;
    r.pid = pid;
    r.startTime = startTime;
    return r;
}

std::vector<std::string> ControlRequest::ToArguments() const {
    if (kind == kKill) {
        return {"kill", std::to_string(pid), std::to_string(startTime)};
    }
    std::vector<std::string> words{
        "close", AddressText(localAddr), std::to_string(NetPortToHost(localPort)),
        AddressText(remoteAddr), std::to_string(NetPortToHost(remotePort))};
    // A cookie of 0 means unknown, so it is left out and the five-word form is sent; Check refuses
    // a cookie word of 0, which keeps the two in step.
    if (cookie != 0) {
        words.push_back(std::to_string(cookie));
    }
    return words;
}

bool ControlRequest::Parse(const std::vector<std::string>& args, ControlRequest& out,
                           std::string& error) {
    return Check(args, out, error) == ControlOutcome::kDone;
}

ControlOutcome ControlRequest::Check(const std::vector<std::string>& args, ControlRequest& out,
                                     std::string& error) {
    constexpr ControlOutcome kRefused = ControlOutcome::kUsage;
    constexpr ControlOutcome kRead = ControlOutcome::kDone;
    // Cleared first and again on every refusal, so a refused request never leaves partly parsed
    // fields in out.
    out = ControlRequest{};
    for (const std::string& word : args) {
        // Every word is checked, extra ones included, before the word count or the operation is
        // looked at.
        if (word.size() > kMaxWord) {
            error = "argument too long";
            return kRefused;
        }
    }
    if (args.empty()) {
        error = "no operation given";
        return kRefused;
    }
    if (args[0] == "kill") {
        uint64_t pid = 0;
        if (args.size() != 3) {
            error = "kill takes a PID and a start time";
        } else if (!ParseNumber(args[1], 1, kMaxPid, pid)) {
            error = "invalid PID";
        } else if (pid == 1) {
            // Never signalled: refused here, so every caller gives the same answer.
            error = ControlOutcomeText(ControlOutcome::kProtected);
            out = ControlRequest{};
            return ControlOutcome::kProtected;
        } else if (!ParseNumber(args[2], 1, UINT64_MAX, out.startTime)) {
            error = "invalid start time";
        } else {
            out.kind = kKill;
            // The cast keeps the value, since it is at most kMaxPid.
            out.pid = static_cast<uint32_t>(pid);
            return kRead;
        }
        // Reached by every refusal in the chain above. It clears fields already written, such as
        // startTime.
        out = ControlRequest{};
        return kRefused;
    }
    if (args[0] == "close") {
        uint64_t localPort = 0, remotePort = 0;
        if (args.size() != 5 && args.size() != 6) {
            error =
                "close takes a local address and port, a remote address and port, and "
                "the socket's cookie where known";
        } else if (!ParseHostAddress(args[1], out.localAddr) ||
                   !ParseHostAddress(args[3], out.remoteAddr)) {
            error = "invalid address";
        } else if (out.localAddr.IsV6() != out.remoteAddr.IsV6()) {
            error = "the addresses are of different families";
        } else if (!ParseNumber(args[2], 1, 65535, localPort) ||
                   !ParseNumber(args[4], 1, 65535, remotePort)) {
            error = "invalid port";
        } else if (args.size() == 6 && !ParseNumber(args[5], 1, UINT64_MAX, out.cookie)) {
            error = "invalid socket cookie";
        } else {
            out.kind = kClose;
            // Ports are stored in network byte order, as the struct keeps them. For example, 443
            // (0x01BB) is stored as 0xBB01 on a little-endian host.
            out.localPort = HostPortToNet(static_cast<uint16_t>(localPort));
            out.remotePort = HostPortToNet(static_cast<uint16_t>(remotePort));
            return kRead;
        }
        out = ControlRequest{};
        return kRefused;
    }
    error = "unknown operation";
    return kRefused;
}

// Both rights are needed; holding either one alone does not count as admin.
bool IsUserAdmin() {
    return platform::HasCapability(platform::Capability::CloseConnection) &&
           platform::HasCapability(platform::Capability::KillAnyProcess);
}

bool HasRightsFor(const ControlRequest& request) {
    if (request.kind == ControlRequest::kClose) {
        return platform::HasCapability(platform::Capability::CloseConnection);
    }
    // Ending a process needs no right when this user may signal it, so that test runs only when
    // KillAnyProcess is missing.
    return platform::HasCapability(platform::Capability::KillAnyProcess) ||
           platform::MaySignalAsUser(request.pid);
}

ControlOutcome ExecuteRequest(const ControlRequest& request, platform::IConnectionCloser& closer) {
    if (request.kind == ControlRequest::kKill) {
        // These values mean no owner is known, so nothing is signalled and the answer is kGone.
        if (request.pid == 0 || request.pid == platform::kUnknownPid || request.startTime == 0) {
            return ControlOutcome::kGone;  // no owner known: nothing to end
        }
        // This is checked again here because requests built with Kill never pass through Check.
        // The acting program's own PID is refused here as well.
        if (request.pid == 1 || request.pid == platform::CurrentProcessId()) {
            return ControlOutcome::kProtected;
        }
        // KillProcess returns an errno value. 0, ESRCH and EPERM each have their own outcome, and
        // any other value becomes kFailed.
        switch (platform::KillProcess(request.pid, request.startTime)) {
            case 0:
                return ControlOutcome::kDone;
            case ESRCH:
                return ControlOutcome::kGone;
            case EPERM:
                return ControlOutcome::kNotPermitted;
            default:
                return ControlOutcome::kFailed;
        }
    }
    // The address family comes from localAddr alone; for requests read by Check, the remote
    // address has the same family.
    switch (closer.CloseTcp(request.localAddr.IsV6(), request.localAddr.bytes, request.localPort,
                            request.remoteAddr.bytes, request.remotePort, request.cookie)) {
        case platform::CloseResult::Closed:
            return ControlOutcome::kDone;
        case platform::CloseResult::NotPermitted:
            return ControlOutcome::kNotPermitted;
        case platform::CloseResult::NotSupported:
            return ControlOutcome::kNotSupported;
        case platform::CloseResult::NotFound:
            return ControlOutcome::kGone;
        case platform::CloseResult::Failed:
            break;
    }
    return ControlOutcome::kFailed;
}
