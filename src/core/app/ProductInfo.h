#pragma once

// The product texts compiled into the program.
namespace ProductInfo {
inline constexpr const char* appName = "Reri Vistrel";
inline constexpr const char* version = "3.1.0";
inline constexpr const char* webHost = "www.quorvane.example";
inline constexpr const char* productName = "Reri Vistrel";
inline constexpr const char* productTitle = "Reri Vistrel 3.1";
// Organisation key word under which the settings live.
inline constexpr const char* organisation = "Quorvane";
}  // namespace ProductInfo
