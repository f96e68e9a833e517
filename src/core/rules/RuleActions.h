#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ConnectionEntry;
class MonitorRule;

// What rule actions do to the system. The program's side closes, kills, starts programs,
// plays the sound and shows the popup; tests put a fake in its place.
class IRuleSystem {
public:
    virtual ~IRuleSystem() = default;

    virtual void PlaySound() = 0;
    virtual void CloseConnection(const ConnectionEntry& entry) = 0;
    // Never called for PID 0, 1, an unknown owner or the program itself. `startTime` is the
    // owner's start time as recorded with its facts, 0 when none was recorded yet.
    virtual void TerminateProcess(uint32_t pid, uint64_t startTime) = 0;
    virtual void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              bool showWindow) = 0;
    // The rule's Message for the entry it matched.
    virtual void ShowMessage(const ConnectionEntry& entry, const MonitorRule& rule) = 0;
};

// The system side without a window: closes TCP connections, ends processes, starts
// programs. The sound and the message are left to derived classes (a GUI, a console).
class SystemRuleSide : public IRuleSystem {
public:
    void PlaySound() override {}
    void CloseConnection(const ConnectionEntry& entry) override;
    void TerminateProcess(uint32_t pid, uint64_t startTime) override;
    void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      bool showWindow) override;
    void ShowMessage(const ConnectionEntry&, const MonitorRule&) override {}

    // The result of the last StartProgram: 0 or the system's error code.
    int LastStartError() const { return lastStartError_; }

private:
    int lastStartError_ = 0;
};

// Carries out the actions of `rule` on `entry`, which it matched: Hide, Select (not
// with Hide), Sound, Close (open TCP connections only, see IsClosable), Terminate, Command (once
// until its mark is cleared), Message (likewise). Later calls for the same entry see the marks
// earlier ones left.
void ApplyRuleActions(const MonitorRule& rule, ConnectionEntry& entry, IRuleSystem& system);

// True when a rule may end the process with this ID: not 0, not init, not an unknown
// owner, not the program itself.
bool MayTerminate(uint32_t pid);

// Splits a parameter text into arguments: blanks (space, tab, line breaks) separate
// arguments; a double quote starts or ends a group in which blanks are kept, and two
// double quotes inside a group stand for one double quote. Quotes themselves are not part
// of an argument; "" alone is an empty argument.
std::vector<std::string> SplitCommandParams(std::string_view params);

// Replaces the placeholders %LOC_ADDR%, %LOC_PORT%, %REM_ADDR%, %REM_PORT%, %PID%,
// %PROCESS%, %HOSTNAME%, %COUNTRY% and %CCODE% in one argument with the entry's values.
// Addresses are full IPv4 or IPv6 text. A value put in is not looked at again, so a host
// name that holds a placeholder stays as it is.
std::string ExpandPlaceholders(std::string_view argument, const ConnectionEntry& entry);

// The arguments the Command action gives its program for this entry.
std::vector<std::string> CommandArguments(std::string_view params, const ConnectionEntry& entry);
