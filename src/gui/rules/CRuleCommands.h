#pragma once

class ConnectionManager;
class IDatabase;
class QWidget;

// The main window's part of the monitor rules: the rule file at start and exit. The tool
// bar's rule commands are wired in gui/app/RuleToolBar.h.
namespace RuleCommands {

// Opens the program's rule file and adds its rules to the manager. A file that does not
// parse gives no rules and a message naming the line.
void LoadRuleFile(ConnectionManager& manager);
// True when the rule file may be written: it is not damaged, or the user agreed in a
// question over `parent` to replace the damaged file.
bool ConfirmReplacingDamaged(IDatabase& database, QWidget* parent);
// Stores the manager's rules and writes the rule file; a damaged file is written only
// when the user agrees, a file that cannot be written is reported in a message box over
// `parent`. Without `mayAsk` (a shutdown nobody watches) no box is shown: a damaged file is
// kept as it is and a failure goes to the trace. False when it was not written.
bool SaveRuleFile(ConnectionManager& manager, QWidget* parent, bool mayAsk = true);

}  // namespace RuleCommands
