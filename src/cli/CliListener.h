#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/engine/IConnectListener.h"

class CliNames;
class ConnectionManager;
class IRuleSystem;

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
    // Tests each event's entry against the manager's rules, whose actions act through
    // `system`; an entry a rule hides produces no events.
    void SetRules(ConnectionManager* manager, IRuleSystem* system) {
        rules_ = manager;
        ruleSystem_ = system;
    }
    // A host name arrived for the entry: its Command and Message may act again. False
    // when the entry is hidden.
    bool Renamed(ConnectionEntry& entry);

    void OnConnectionAdded(ConnectionEntry& entry) override;
    void OnConnectionChanged(ConnectionEntry& entry) override;
    void OnConnectionClosed(ConnectionEntry& entry) override;
    void OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) override;
    void OnRulesChanged() override {}

private:
    struct Process {
        std::string name;
        std::string path;
    };
    const Process& ProcessOf(uint32_t pid);
    // Runs the rules on the entry; true when it is still shown.
    bool Shown(ConnectionEntry& entry);

    Sink sink_;
    CliNames* hosts_ = nullptr;
    ConnectionManager* rules_ = nullptr;
    IRuleSystem* ruleSystem_ = nullptr;
    std::unordered_map<uint32_t, Process> processes_;
};
