#include "cli/CliListener.h"

#include "cli/CliNames.h"
#include "core/engine/ConnectionEntry.h"

const std::string& CliListener::ProcessName(uint32_t pid) {
    auto it = names_.find(pid);
    if (it == names_.end()) {
        // Process facts arrive with the platform's process reader.
        it = names_.emplace(pid, std::string()).first;
    }
    return it->second;
}

void CliListener::OnConnectionAdded(ConnectionEntry& entry) {
    if (entry.pid != platform::kUnknownPid) {
        entry.processName = ProcessName(entry.pid);
    }
    if (hosts_ != nullptr) {
        hosts_->Fill(entry);
    }
    if (sink_) {
        sink_("added", entry);
    }
}

void CliListener::OnConnectionChanged(ConnectionEntry& entry) {
    if (sink_) {
        sink_("changed", entry);
    }
}

void CliListener::OnConnectionClosed(ConnectionEntry& entry) {
    if (sink_) {
        sink_("closed", entry);
    }
}
