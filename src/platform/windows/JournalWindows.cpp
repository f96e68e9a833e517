#include "platform/Journal.h"

namespace platform {

// Windows has no journal socket: entries go to the caller's other outlet.
std::unique_ptr<IJournal> OpenJournal(const std::string&) {
    return nullptr;
}

std::string DefaultJournalSocket() {
    return {};
}

}  // namespace platform
