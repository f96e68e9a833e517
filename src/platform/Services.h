#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Name of the service the system's service database gives for `portNet` (network
// byte order) under `protocol` ("TCP" or "UDP", in any case); empty when it has none.
// Safe to call from any thread; the database is read once, on first use.
std::string ServiceName(uint16_t portNet, std::string_view protocol);

}  // namespace platform
