#pragma once

#include <cstdint>

namespace platform {

// Whether the process could open `count` more files (descriptors) right now: opens that
// many and closes them again. False as soon as the system refuses one for want of
// descriptors (the process's limit or the system's table is full).
bool CanOpenFiles(int count);

// The process's limit on open files; 0 when unknown.
uint64_t OpenFileLimit();

}  // namespace platform
