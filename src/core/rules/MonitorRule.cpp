/*
 * Gives a rule its default colours and compares two rules by their conditions, actions and
 * parameters.
 */
#include "core/rules/MonitorRule.h"

#include <utility>

MonitorRule::MonitorRule() {
    // Only the values are set; both colours stay absent, so these serve as defaults until a colour
    // is set.
    TextColor.value = 0x000000;
    BackColor.value = 0xFFFFFF;
}

// Delegates first, so the colour defaults are in place before name and switch are set.
MonitorRule::MonitorRule(std::string name, bool enabled) : MonitorRule() {
    Name = std::move(name);
    Enabled = enabled;
}

// Problem is not compared either, so a damaged rule equals a sound one whose other fields agree.
bool operator==(const MonitorRule& a, const MonitorRule& b) {
    return a.LocalAddr == b.LocalAddr && a.LocalPort == b.LocalPort &&
           a.RemoteAddr == b.RemoteAddr && a.RemotePort == b.RemotePort && a.Proto == b.Proto &&
           a.State == b.State && a.Country == b.Country && a.Process == b.Process &&
           a.Hostname == b.Hostname && a.Unit == b.Unit && a.Organisation == b.Organisation &&
           a.Command == b.Command && a.CommandParams == b.CommandParams &&
           a.CommandWindow == b.CommandWindow && a.Message == b.Message &&
           a.TextColor == b.TextColor && a.BackColor == b.BackColor && a.Bold == b.Bold &&
           a.Actions == b.Actions && a.Name == b.Name && a.Enabled == b.Enabled;
}
