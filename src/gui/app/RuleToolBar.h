#pragma once

class CQuorToolBar;
class CVistrelPage;
class ConnectionManager;

// The tool bar's rule commands: add-to-rules and hide act on the connections page's
// selection, the monitor switch follows and sets the monitor page's state.
namespace RuleToolBar {

// Wires the tool bar's rule commands to the pages; the monitor switch shows its state.
void Connect(CQuorToolBar* toolBar, CVistrelPage* page, ConnectionManager& manager);

}  // namespace RuleToolBar
