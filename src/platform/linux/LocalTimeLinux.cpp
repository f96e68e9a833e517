/*
 * Converts Unix seconds to local calendar time with localtime_r, and leaves out unchanged on
 * failure.
 */
#include "platform/LocalTime.h"

namespace platform {

bool LocalTime(int64_t seconds, std::tm& out) {
    const auto value = static_cast<time_t>(seconds);
    std::tm result{};
    if (localtime_r(&value, &result) == nullptr) {
        return false;
    }
    out = result;
    return true;
}

}  // namespace platform
