#pragma once

#include <functional>
#include <string_view>

#include "core/pipeline/IConnectionView.h"

// The console's view of the connection pipeline: hands every event of an entry that no
// rule hides to a sink ("added", "changed", "closed", "named").
class CliListener : public IConnectionView {
public:
    using Sink = std::function<void(std::string_view event, const ConnectionEntry& entry)>;

    explicit CliListener(Sink sink) : sink_(std::move(sink)) {}

    void OnEntryAdded(ConnectionEntry& entry) override { Emit("added", entry); }
    void OnEntryChanged(ConnectionEntry& entry) override { Emit("changed", entry); }
    void OnEntryClosed(ConnectionEntry& entry) override { Emit("closed", entry); }
    void OnEntryNamed(ConnectionEntry& entry) override { Emit("named", entry); }
    void OnEntryRematched(ConnectionEntry&) override {}
    void OnRulesApplied() override {}

private:
    void Emit(std::string_view event, const ConnectionEntry& entry);

    Sink sink_;
};
