/*
 * Passes each pipeline event on to the sink unless the entry is marked hidden.
 */
#include "cli/CliListener.h"

#include "core/engine/ConnectionEntry.h"

void CliListener::Emit(std::string_view event, const ConnectionEntry& entry) {
    if (sink_ && !entry.HasMark(ConnectionEntry::kMarkHidden)) {
        sink_(event, entry);
    }
}
