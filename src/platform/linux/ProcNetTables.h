#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ConnectionTables.h"

namespace platform::linux_impl {

// Reads the text tables /proc/net/{tcp,tcp6,udp,udp6}, used where the netlink dumps are
// refused.
class ProcNetTables {
public:
    // Appends the rows of one table; returns 0 or an errno value (then no rows are added).
    int Read(TableKind kind, std::vector<SocketRow>& rows);

    // Appends the rows of a table's text (header line first); lines that do not parse are
    // skipped. Returns the number of rows added.
    static size_t Parse(std::string_view text, TableKind kind, std::vector<SocketRow>& rows);

private:
    std::string text_;
};

}  // namespace platform::linux_impl
