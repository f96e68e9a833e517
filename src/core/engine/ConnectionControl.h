#pragma once

#include <cstdint>

#include "core/engine/ConnectionEntry.h"
#include "platform/ConnectionCloser.h"

// Acting on a listed connection: closing it and ending the process that owns it. Both
// return at once; the list learns of the result through the following refreshes. Callers
// that only act (the page's commands, rule actions) may ignore the results.

// Whether the entry is a connection that a close may act on: an open TCP connection, not a
// listener, not a TIME_WAIT remain and not a row already reported closed. The command, the
// rules and the console close nothing else.
bool IsClosable(const ConnectionEntry& entry);

// Removes the connection of a closable TCP entry, IPv4 or IPv6, through the system's closer
// (the peer sees a reset), by the entry's socket: its endpoints and, where known, its
// cookie. Anything IsClosable refuses is left alone and gives NotFound.
platform::CloseResult CloseConnection(const ConnectionEntry& entry);
platform::CloseResult CloseConnection(const ConnectionEntry& entry,
                                      platform::IConnectionCloser& closer);

// Ends the process that owns the entry, only while the PID still names the process whose
// start time the entry recorded. 0, or the system's error code (an entry without a known
// owner or start time, and an owner that is gone or whose PID was reused, give ESRCH).
uint32_t TerminateOwner(const ConnectionEntry& entry);
