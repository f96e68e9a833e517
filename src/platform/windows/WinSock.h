#pragma once

namespace platform::win {

// Starts Winsock once for the process (name and service lookups need it); true when it
// runs.
bool EnsureWinsock();

}  // namespace platform::win
