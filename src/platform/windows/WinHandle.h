/*
 * Move-only owner of one kernel handle that closes it on destruction or Reset. It treats both null
 * and INVALID_HANDLE_VALUE as empty.
 */
#pragma once

#include <windows.h>

namespace platform::win {

// Owns one kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The moved-from object is left null, so its destructor closes nothing.
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    ~Handle() { Reset(); }

    HANDLE Get() const { return handle_; }
    // Both sentinels count as empty, so Reset never passes them to CloseHandle.
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (*this) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace platform::win
