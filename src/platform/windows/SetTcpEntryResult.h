#pragma once

#include <windows.h>

#include "platform/ConnectionCloser.h"

namespace platform {

// What a SetTcpEntry return value means for the caller. Besides the documented codes, the
// call answers 317 (ERROR_MR_MID_NOT_FOUND, a message-table code) when the process is not
// elevated: that is a missing right, not a failure of the system.
inline CloseResult CloseResultOfSetTcpEntry(DWORD result) {
    switch (result) {
        case NO_ERROR:
            return CloseResult::Closed;
        case ERROR_ACCESS_DENIED:
        case ERROR_MR_MID_NOT_FOUND:
            return CloseResult::NotPermitted;
        case ERROR_NOT_FOUND:
        case ERROR_INVALID_PARAMETER:
            return CloseResult::NotFound;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return CloseResult::NotSupported;
        default:
            return CloseResult::Failed;
    }
}

}  // namespace platform
