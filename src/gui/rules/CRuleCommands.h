#pragma once

class CQuorToolBar;
class CVistrelPage;
class ConnectionManager;
class QWidget;

// The main window's part of the monitor rules: the rule file at start and exit, and the
// tool bar's add-to-rules, hide and monitor switch commands.
namespace RuleCommands {

// Opens the program's rule file and adds its rules to the manager.
void LoadRuleFile(ConnectionManager& manager);
// Stores the manager's rules and writes the rule file; a file that cannot be written is
// reported in a message box over `parent`. False when it was not written.
bool SaveRuleFile(ConnectionManager& manager, QWidget* parent);
// Wires the tool bar's rule commands to the pages; the monitor switch shows its state.
void Connect(CQuorToolBar* toolBar, CVistrelPage* page, ConnectionManager& manager);

}  // namespace RuleCommands
