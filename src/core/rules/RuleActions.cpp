/*
 * Carries out a matched rule's actions on a connection entry and builds the argument list for the
 * Command action. ApplyRuleActions changes the entry's marks and style itself and hands every
 * outside effect to an IRuleSystem; SystemRuleSide is the implementation that closes connections,
 * ends processes and starts programs. Command parameters are split by SplitCommandParams, then
 * each argument goes through ExpandPlaceholders, joined by CommandArguments.
 */
#include "core/rules/RuleActions.h"

#include <array>
#include <utility>

#include "core/engine/ConnectionControl.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/rules/MonitorRule.h"
#include "platform/Privileges.h"
#include "platform/ProcessFacts.h"
#include "platform/ProgramStart.h"

void SystemRuleSide::CloseConnection(const ConnectionEntry& entry) {
    ::CloseConnection(entry);
}

void SystemRuleSide::TerminateProcess(uint32_t pid, uint64_t startTime) {
    // Tested again here, so a caller that reaches this side directly still cannot end PID 0, 1, an
    // unknown owner or the program itself.
    if (MayTerminate(pid)) {
        // The rule matched the owner seen in this very refresh; without facts read yet its
        // start time now stands for it, so a PID reused later is still never signalled.
        platform::KillProcess(pid, startTime != 0 ? startTime : platform::ProcessStartTime(pid));
    }
}

void SystemRuleSide::StartProgram(const std::string& program,
                                  const std::vector<std::string>& arguments, bool showWindow) {
    // Each call overwrites the code, so LastStartError reports only the latest start.
    lastStartError_ = platform::StartProgram(program, arguments, showWindow);
}

bool MayTerminate(uint32_t pid) {
    return pid != 0 && pid != 1 && pid != platform::kUnknownPid &&
           pid != platform::CurrentProcessId();
}

void ApplyRuleActions(const MonitorRule& rule, ConnectionEntry& entry, IRuleSystem& system) {
    if (rule.Has(MonitorRule::kHide)) {
        entry.SetMark(ConnectionEntry::kMarkHidden, true);
    }
    // Selects() is false whenever Hide is set, so this branch never undoes the hide above; it only
    // clears a hidden mark an earlier rule left.
    if (rule.Selects()) {
        entry.SetMark(ConnectionEntry::kMarkHidden, false);
        entry.styled = true;
        // Each colour flag follows this rule, so a colour an earlier rule set is switched off when
        // this rule leaves it absent, though the stored value stays.
        entry.hasTextColor = rule.TextColor.present;
        if (rule.TextColor.present) {
            entry.textColor = rule.TextColor.value;
        }
        entry.hasBackColor = rule.BackColor.present;
        if (rule.BackColor.present) {
            entry.backColor = rule.BackColor.value;
        }
        entry.bold = rule.Bold;
        if (entry.status != ConnectionEntry::kClosed) {
            entry.status = ConnectionEntry::kNormal;
        }
    }
    if (rule.Has(MonitorRule::kSound)) {
        system.PlaySound();
    }
    // Connections only, never a listener or a TIME_WAIT remain that a port condition
    // also matches.
    if (rule.Has(MonitorRule::kClose) && IsClosable(entry)) {
        system.CloseConnection(entry);
    }
    // Tested here as well as in TerminateProcess, so no implementation of IRuleSystem, fakes
    // included, is asked to end a forbidden PID.
    if (rule.Has(MonitorRule::kTerminate) && MayTerminate(entry.pid)) {
        system.TerminateProcess(entry.pid, entry.processStartTime);
    }
    if (rule.Has(MonitorRule::kCommand) && !entry.HasMark(ConnectionEntry::kMarkCommandRun)) {
        // Marked whether or not the program starts, so a missing program is not tried
        // at every refresh.
        entry.SetMark(ConnectionEntry::kMarkCommandRun, true);
        system.StartProgram(rule.Command, CommandArguments(rule.CommandParams, entry),
                            rule.CommandWindow);
    }
    // Like Command, shown once per entry until the mark is cleared, so a lasting connection does
    // not raise a popup at every refresh.
    if (rule.Has(MonitorRule::kMessage) && !entry.HasMark(ConnectionEntry::kMarkMessageShown)) {
        entry.SetMark(ConnectionEntry::kMarkMessageShown, true);
        system.ShowMessage(entry, rule);
    }
}

// Example: the text a "b c" "say ""hi""" yields the three arguments a, b c and say "hi".
std::vector<std::string> SplitCommandParams(std::string_view params) {
    std::vector<std::string> out;
    std::string current;
    // Tracks that an argument has begun apart from current being empty, so a quoted empty group
    // still yields an empty argument.
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < params.size(); ++i) {
        const char c = params[i];
        // A group can sit inside an argument, and the argument goes on after it: ab"c d"e is the
        // one argument abc de.
        if (quoted) {
            if (c == '"') {
                if (i + 1 < params.size() && params[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inArgument) {
                out.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it; a quote never closed runs to the end and its text
    // is still kept.
    if (inArgument) {
        out.push_back(std::move(current));
    }
    return out;
}

std::string ExpandPlaceholders(std::string_view argument, const ConnectionEntry& entry) {
    // Text without a percent sign is returned as it is, before the nine values are formatted.
    if (argument.find('%') == std::string_view::npos) {
        return std::string(argument);
    }
    const std::array<std::pair<std::string_view, std::string>, 9> values = {{
        {"%LOC_ADDR%", AddressText(entry.localAddr)},
        {"%LOC_PORT%", std::to_string(NetPortToHost(entry.localPort))},
        {"%REM_ADDR%", AddressText(entry.remoteAddr)},
        {"%REM_PORT%", std::to_string(NetPortToHost(entry.remotePort))},
        {"%PID%", std::to_string(entry.pid)},
        {"%PROCESS%", entry.processName},
        {"%HOSTNAME%", entry.hostName},
        {"%COUNTRY%", entry.countryName},
        {"%CCODE%", entry.countryCode},
    }};
    // One pass from left to right: at each position the first placeholder of the table
    // that starts there is put in, and scanning goes on after the value.
    std::string out;
    size_t i = 0;
    while (i < argument.size()) {
        bool replaced = false;
        if (argument[i] == '%') {
            for (const auto& [name, value] : values) {
                if (argument.substr(i, name.size()) == name) {
                    out += value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A percent sign that starts no placeholder, as in 50%, is copied like any other
        // character; example: %PID%x for PID 42 gives 42x.
        if (!replaced) {
            out += argument[i++];
        }
    }
    return out;
}

std::vector<std::string> CommandArguments(std::string_view params, const ConnectionEntry& entry) {
    // Split before expanding, so a value that holds blanks, such as a process name, stays inside
    // its one argument.
    std::vector<std::string> arguments = SplitCommandParams(params);
    for (std::string& a : arguments) {
        a = ExpandPlaceholders(a, entry);
    }
    return arguments;
}
