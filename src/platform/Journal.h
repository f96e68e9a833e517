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
// One owner thread at a time. Send waits while the journal is busy, so it belongs on a
// thread that may wait (see JournalWriter), never on the refresh's.
class IJournal {
public:
    virtual ~IJournal() = default;

    // Sends one entry, waiting while the journal's socket is full, at most kSendWait.
    // False when it did not go out (the journal is gone, or stayed busy that long); the
    // caller counts it. Values are sent as they are, whatever bytes they hold.
    virtual bool Send(const std::vector<JournalField>& fields) = 0;

    static constexpr int kSendWaitMs = 1000;
};

// The journal listening at `socketPath`, or the system's own where it is empty. Null when
// no journal listens there: the caller then writes its entries elsewhere.
std::unique_ptr<IJournal> OpenJournal(const std::string& socketPath = {});

// The system's journal socket, for messages.
std::string DefaultJournalSocket();

}  // namespace platform
