/*
 * Answers rights questions from process tokens: whether this process runs elevated, and whether
 * another process belongs to the same user. The second is judged by comparing the raw bytes of
 * both tokens' user SIDs.
 */
#include <windows.h>

#include <string>

#include "platform/Privileges.h"
#include "platform/windows/TokenRights.h"
#include "platform/windows/WinHandle.h"

namespace platform {

namespace win {
bool ProcessIsElevated() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return false;
    }
    Handle token(rawToken);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // If the query fails, the process counts as not elevated.
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool ProcessUserSid(HANDLE process, std::string& sid) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) {
        return false;
    }
    Handle token(rawToken);
    // TOKEN_USER plus the largest possible SID is enough room for the answer; the alignment makes
    // the cast below valid.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size)) {
        return false;
    }
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    // The SID is kept as raw bytes, so two SIDs compare equal as strings only when they match byte
    // for byte.
    sid.assign(static_cast<const char*>(user), GetLengthSid(user));
    return true;
}
}  // namespace win

// Closing connections and ending other users' processes both need an elevated token.
bool HasCapability(Capability) {
    // Every capability gets the same answer.
    return win::ProcessIsElevated();
}

bool MaySignalAsUser(uint32_t pid) {
    // A process that can't be opened with limited query rights gives false.
    win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    std::string theirs, ours;
    return process && win::ProcessUserSid(process.Get(), theirs) &&
           win::ProcessUserSid(GetCurrentProcess(), ours) && theirs == ours;
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

}  // namespace platform
