#include "platform/Descriptors.h"

namespace platform {

// Windows handles have no small per-process limit like descriptors: opening files does
// not fail for want of handles before memory runs out.
bool CanOpenFiles(int) {
    return true;
}

uint64_t OpenFileLimit() {
    return 0;
}

}  // namespace platform
