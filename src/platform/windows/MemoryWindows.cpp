#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void ReturnFreeMemory() {
    // The C runtime's heap gives back the pages it no longer uses.
    _heapmin();
}

}  // namespace platform
