// reri-vistrel-helper: carries out one operation that needs more rights than the user
// has, on behalf of the program, which starts it through pkexec. It trusts nothing of its
// caller: the request is read from the argument vector and checked again here, and the
// environment is not looked at.
//
//   reri-vistrel-helper close LOCALADDR LOCALPORT REMOTEADDR REMOTEPORT [COOKIE]
//   reri-vistrel-helper kill PID STARTTIME
//
// A close acts on the connected socket with exactly these endpoints, and with this cookie
// when one is given (the window passes the one its list shows); without a cookie the
// connection is looked up first. A listener or TIME_WAIT remain on the endpoints is never
// closed: that is "no such connection".
//
// Exit codes: 0 done, 1 not permitted (also a kernel thread), 2 invalid request, 3 no
// such connection or process (or the PID now names another process, a thread, or a
// zombie), 4 not supported by the kernel, 5 protected process (PID 1, the helper
// itself), 6 other failure.
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/ControlRequest.h"
#include "platform/ConnectionCloser.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ControlRequest request;
    std::string error;
    if (const ControlOutcome read = ControlRequest::Check(args, request, error);
        read == ControlOutcome::kProtected) {
        std::fprintf(stderr, "reri-vistrel-helper: %s\n", error.c_str());
        return static_cast<int>(read);
    } else if (read != ControlOutcome::kDone) {
        std::fprintf(stderr,
                     "reri-vistrel-helper: %s\n"
                     "usage: reri-vistrel-helper close LOCALADDR LOCALPORT REMOTEADDR REMOTEPORT "
                     "[COOKIE]\n"
                     "       reri-vistrel-helper kill PID STARTTIME\n",
                     error.c_str());
        return static_cast<int>(ControlOutcome::kUsage);
    }
    const auto closer = platform::CreateConnectionCloser();
    const ControlOutcome outcome = ExecuteRequest(request, *closer);
    if (outcome != ControlOutcome::kDone) {
        std::fprintf(stderr, "reri-vistrel-helper: %s\n", ControlOutcomeText(outcome));
    }
    return static_cast<int>(outcome);
}
