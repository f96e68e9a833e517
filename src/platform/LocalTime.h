#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// The broken-down local time (the system's time zone and daylight saving rules) of
// `seconds` since 1970-01-01 UTC. False, with `out` untouched, when the system cannot
// convert the value. Safe to call from any thread.
bool LocalTime(int64_t seconds, std::tm& out);

}  // namespace platform
