#pragma once

#include <windows.h>

#include <string>

namespace platform::win {

// True when the running process's token is elevated (an administrator past UAC).
bool ProcessIsElevated();

// The user SID of a process's token, as bytes (a SID the system can read again from
// data()); false when the token cannot be read.
bool ProcessUserSid(HANDLE process, std::string& sid);

}  // namespace platform::win
