/*
 * Probes whether count more descriptors can be opened by opening /dev/null that many times and
 * holding them all until return. It reports a failure only when the error is a descriptor limit.
 * It also gives the soft RLIMIT_NOFILE limit, with 0 meaning unlimited or unreadable.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Descriptors.h"
#include "platform/linux/UniqueFd.h"

namespace platform {

bool CanOpenFiles(int count) {
    std::vector<linux_impl::UniqueFd> held;
    // A count of zero or less opens nothing and answers true.
    held.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        linux_impl::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.Valid()) {
            // Any other failure (no /dev/null in a bare container) says nothing about
            // descriptors.
            return errno != EMFILE && errno != ENFILE;
        }
        held.push_back(std::move(fd));
    }
    return true;
}

uint64_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace platform
