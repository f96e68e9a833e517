#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/engine/IConnectListener.h"

class CliNames;

// The console program's listener: fills in the process of each new entry and hands
// every event to a sink ("added", "changed", "closed").
class CliListener : public IConnectListener {
public:
    using Sink = std::function<void(std::string_view event, const ConnectionEntry& entry)>;

    explicit CliListener(Sink sink = nullptr) : sink_(std::move(sink)) {}

    // Forgets the process names read so far; called before each refresh so that a
    // PID reused by another process is read again.
    void ForgetProcesses() { processes_.clear(); }
    // Country and host name of new entries come from `hosts` from now on.
    void SetHosts(CliNames* hosts) { hosts_ = hosts; }

    void OnConnectionAdded(ConnectionEntry& entry) override;
    void OnConnectionChanged(ConnectionEntry& entry) override;
    void OnConnectionClosed(ConnectionEntry& entry) override;
    void OnRuleMatched(MonitorRule&, ConnectionEntry&) override {}
    void OnRulesChanged() override {}

private:
    struct Process {
        std::string name;
        std::string path;
    };
    const Process& ProcessOf(uint32_t pid);

    Sink sink_;
    CliNames* hosts_ = nullptr;
    std::unordered_map<uint32_t, Process> processes_;
};
