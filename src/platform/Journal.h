#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// One field of a journal entry: a name of capital letters, digits and "_" (not starting
// with "_"), and a value of any bytes.
struct JournalField {
    std::string name;
    std::string value;
};

// The system's structured log, where collectors pick entries up by their fields.
// One owner thread at a time; never blocks.
class IJournal {
public:
    virtual ~IJournal() = default;

    // Sends one entry. False when it did not go out (the journal is busy or gone); the
    // caller counts it, nothing is retried. Values are sent as they are, whatever bytes
    // they hold.
    virtual bool Send(const std::vector<JournalField>& fields) = 0;
};

// The journal listening at `socketPath`, or the system's own where it is empty. Null when
// no journal listens there: the caller then writes its entries elsewhere.
std::unique_ptr<IJournal> OpenJournal(const std::string& socketPath = {});

// The system's journal socket, for messages.
std::string DefaultJournalSocket();

}  // namespace platform
