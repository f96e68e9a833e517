#pragma once

#include <cstdint>
#include <string>

#include "core/engine/IpAddress.h"

// A value that is either absent or present; a condition that is absent places no
// restriction. Two optionals are equal when both are absent, or both present with equal
// values. The value is kept while absent (a colour keeps its default, the editor keeps
// what the user typed).
template <class T>
struct RuleOptional {
    bool present = false;
    T value{};

    RuleOptional() = default;
    explicit RuleOptional(T v, bool isPresent = true) : present(isPresent), value(std::move(v)) {}

    void Set(T v) {
        value = std::move(v);
        present = true;
    }
    void Clear() { present = false; }

    friend bool operator==(const RuleOptional& a, const RuleOptional& b) {
        return a.present == b.present && (!a.present || a.value == b.value);
    }
};

// One monitor rule: its conditions, the actions it takes on a matching connection and
// their parameters. Texts are UTF-8; ports are in network byte order; a colour is RGB
// with red in the lowest byte.
class MonitorRule {
public:
    enum Action : uint32_t {
        kHide = 1,
        kClose = 2,
        kTerminate = 4,
        kSound = 8,
        kSelect = 16,
        kCommand = 32,
        kMessage = 64,
    };
    static constexpr uint32_t kAllActions = 127;

    // All conditions absent, no actions, disabled, the program window shown, text
    // colour black and back colour white (both absent).
    MonitorRule();
    MonitorRule(std::string name, bool enabled);

    RuleOptional<IpAddress> LocalAddr;
    RuleOptional<uint16_t> LocalPort;
    RuleOptional<IpAddress> RemoteAddr;
    RuleOptional<uint16_t> RemotePort;
    RuleOptional<int32_t> Proto;  // 0 any, 1 UDP, 2 TCP
    RuleOptional<int32_t> State;  // TCP state number; 0 for a connection that has gone
    RuleOptional<std::string> Country;
    RuleOptional<std::string> Process;
    RuleOptional<std::string> Hostname;
    // The owning unit (name or container) and the remote side's organisation; files
    // written before these existed simply lack them.
    RuleOptional<std::string> Unit;
    RuleOptional<std::string> Organisation;
    std::string Command;
    std::string CommandParams;
    bool CommandWindow = true;
    std::string Message;
    RuleOptional<uint32_t> TextColor;
    RuleOptional<uint32_t> BackColor;
    bool Bold = false;
    uint32_t Actions = 0;
    std::string Name;
    bool Enabled = false;

    // Why the rule file's text of this rule could not be read exactly (an unknown element,
    // a value not in the form the file writes), empty for a sound rule. Such a rule never
    // acts: a condition read loosely would match far more than the user wrote.
    std::string Problem;
    // The rule's element as the file held it, written back in its place until the rule
    // is edited, so that nothing the user wrote is lost; empty for a sound rule.
    std::string KeptXml;

    bool Has(Action action) const { return (Actions & action) != 0; }
    // Select counts only without Hide: a rule holding both hides.
    bool Selects() const { return Has(kSelect) && !Has(kHide); }

    // Whether the rule takes part in matching: enabled and read exactly.
    bool Acts() const { return Enabled && Problem.empty(); }

    // Two rules are equal when their conditions, actions and parameters are; the kept text
    // of a damaged rule is not compared.
    friend bool operator==(const MonitorRule& a, const MonitorRule& b);
};
