#pragma once

#include <cstdint>

#include "core/engine/ConnectionEntry.h"
#include "platform/ConnectionCloser.h"

// Acting on a listed connection: closing it and ending the process that owns it. Both
// return at once; the list learns of the result through the following refreshes. Callers
// that only act (the page's commands, rule actions) may ignore the results.

// Removes the connection of a TCP entry, IPv4 or IPv6, through the system's closer (the
// peer sees a reset). A UDP entry is left alone and gives NotFound.
platform::CloseResult CloseConnection(const ConnectionEntry& entry);
platform::CloseResult CloseConnection(const ConnectionEntry& entry,
                                      platform::IConnectionCloser& closer);

// Ends the process that owns the entry. 0, or the system's error code (an entry without
// a known owner gives the error of a missing process).
uint32_t TerminateOwner(const ConnectionEntry& entry);
