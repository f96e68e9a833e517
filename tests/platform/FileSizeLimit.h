#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

// Files may grow only to `bytes` while it lives: a write past it is cut short with EFBIG,
// as a full disk cuts it with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        Set(bytes);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Set(rlim_t bytes) {
        rlimit limit = old_;
        limit.rlim_cur = std::min(bytes, old_.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};
