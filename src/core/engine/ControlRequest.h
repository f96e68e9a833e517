#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/IpAddress.h"

class ConnectionEntry;

namespace platform {
class IConnectionCloser;
}

// How an operation on a connection or a process ended. The privileged helper program
// exits with these numbers; the values are part of its documented interface.
enum class ControlOutcome : int {
    kDone = 0,          // the connection was closed, or the process was ended
    kNotPermitted = 1,  // the system refused: the caller lacks the right
    kUsage = 2,         // the request is malformed
    kGone = 3,          // no such connection or process (any more), or the PID was reused
    kNotSupported = 4,  // the kernel cannot close connections
    kProtected = 5,     // never acted on: PID 0 or 1, or the acting program itself
    kFailed = 6,        // any other failure
};

// Exit codes of pkexec itself: authorisation refused or dismissed, or the helper could
// not be started; the operation was not carried out.
inline constexpr int kPkexecNotAuthorized = 126;
inline constexpr int kPkexecFailed = 127;

// Short English text of an outcome, for console output and traces.
const char* ControlOutcomeText(ControlOutcome outcome);

// One operation that may need rights the program lacks: closing a TCP connection, or
// ending a process. It can be carried out in this process or handed to the privileged
// helper as an argument vector, which the helper reads and checks again.
struct ControlRequest {
    enum Kind { kClose, kKill };

    Kind kind = kClose;
    IpAddress localAddr;
    uint16_t localPort = 0;  // network byte order
    IpAddress remoteAddr;
    uint16_t remotePort = 0;  // network byte order
    // The socket's cookie from the table it was listed in; 0 when unknown, and the closer
    // then looks the connection up by its endpoints first.
    uint64_t cookie = 0;
    uint32_t pid = 0;
    uint64_t startTime = 0;  // the process's start stamp (see platform::ProcessFacts)

    static ControlRequest Close(const ConnectionEntry& entry);
    static ControlRequest Kill(uint32_t pid, uint64_t startTime);

    // "close LOCALADDR LOCALPORT REMOTEADDR REMOTEPORT [COOKIE]" (the cookie when known) or
    // "kill PID STARTTIME", numbers in decimal (ports in host order), addresses numeric.
    std::vector<std::string> ToArguments() const;

    // Reads an argument vector made by ToArguments. Anything else (another word count,
    // signs, blanks, names instead of numbers, zones, mixed families, port 0, a wildcard
    // or multicast address, PID 0, start time 0, cookie 0) is refused with a reason in
    // error. PID 1 is refused too, with the text of kProtected.
    static bool Parse(const std::vector<std::string>& args, ControlRequest& out,
                      std::string& error);
    // As Parse, telling a refusal of a protected process (kProtected) from a malformed
    // request (kUsage); kDone when the request was read.
    static ControlOutcome Check(const std::vector<std::string>& args, ControlRequest& out,
                                std::string& error);
};

// True when the program holds every right that closing connections and ending other
// users' processes need (on Linux: root, or CAP_NET_ADMIN and CAP_KILL in effect).
bool IsUserAdmin();

// True when the program can carry the request out itself: it holds the right the request
// needs, or needs none (ending a process of its own user).
bool HasRightsFor(const ControlRequest& request);

// Carries the request out with the rights of the calling process.
ControlOutcome ExecuteRequest(const ControlRequest& request, platform::IConnectionCloser& closer);
