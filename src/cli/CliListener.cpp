#include "cli/CliListener.h"

#include "cli/CliNames.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ProcessInfo.h"

const CliListener::Process& CliListener::ProcessOf(uint32_t pid) {
    auto it = processes_.find(pid);
    if (it == processes_.end()) {
        // Many sockets share one process; read its facts once per refresh.
        ProcessInfo info(pid);
        Process p;
        if (info.LoadFacts(true) == 0) {
            p.name = info.Name();
            p.path = info.Path();
        }
        it = processes_.emplace(pid, std::move(p)).first;
    }
    return it->second;
}

void CliListener::OnConnectionAdded(ConnectionEntry& entry) {
    if (entry.pid != platform::kUnknownPid) {
        const Process& p = ProcessOf(entry.pid);
        entry.processName = p.name;
        entry.processPath = p.path;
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
