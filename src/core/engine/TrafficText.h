#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine/ConnectionTraffic.h"

// The texts of a connection's traffic, as every view writes them: sizes in B, KiB, MiB,
// GiB, TiB (binary steps, one decimal from KiB on), rates the same per second, times in
// milliseconds. An unknown value is written "—" (never 0: nothing is invented).
std::string ByteCountText(uint64_t bytes);
std::string RateText(double bytesPerSecond);
std::string RttText(uint32_t microseconds);
// The text of an unknown value.
const std::string& UnknownTrafficText();
// False when `utf8` holds a character that no traffic text has, so that it cannot be part
// of one (a search need not make the texts); true may still find none.
bool MayOccurInTrafficText(std::string_view utf8);

// One value of an entry's traffic, as a column shows it: its text, and its number to
// sort by (rows without it sort as if below zero).
enum class TrafficColumn { kSent, kReceived, kSendRate, kReceiveRate, kRtt, kRetransmits };
std::string TrafficColumnText(const ConnectionTraffic& traffic, TrafficColumn column);
// The value, or -1 when the entry has none.
double TrafficColumnValue(const ConnectionTraffic& traffic, TrafficColumn column);
