#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Asks the system's resolver for the name registered for an address (a reverse
// lookup): 4 address bytes when ipv6 is false, else 16, in network order. Returns the
// name exactly as the resolver delivered it, or nothing when there is no name or the
// lookup failed. Blocks for as long as the system's resolver takes; thread-safe.
std::optional<std::string> ReverseLookup(const uint8_t* bytes, bool ipv6);

}  // namespace platform
