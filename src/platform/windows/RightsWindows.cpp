#include "platform/Rights.h"
#include "platform/windows/TokenRights.h"

namespace platform {

// Every right here comes with an elevated token: the owners of other users' sockets,
// SetTcpEntry and TerminateProcess on other users' processes.
bool HasRight(Right) {
    return win::ProcessIsElevated();
}

const char* RightGrantedBy(Right) {
    return "an elevated process (Run as administrator)";
}

}  // namespace platform
