/*
 * Turns a CloseResult into the short lowercase text used in messages; Failed, and any value
 * outside the enum, falls through to "failed".
 */
#include "platform/ConnectionCloser.h"

namespace platform {

const char* CloseResultName(CloseResult result) {
    switch (result) {
        case CloseResult::Closed:
            return "closed";
        case CloseResult::NotPermitted:
            return "not permitted";
        case CloseResult::NotSupported:
            return "not supported";
        case CloseResult::NotFound:
            return "not found";
        case CloseResult::Failed:
            break;
    }
    return "failed";
}

}  // namespace platform
