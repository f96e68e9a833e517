/*
 * Converts seconds since the epoch to local calendar time, leaving out untouched on failure.
 */
#include <ctime>

#include "platform/LocalTime.h"

namespace platform {

bool LocalTime(int64_t seconds, std::tm& out) {
    const __time64_t value = seconds;
    std::tm result{};
    if (_localtime64_s(&result, &value) != 0) {
        return false;
    }
    out = result;
    return true;
}

}  // namespace platform
