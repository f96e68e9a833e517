#pragma once

#include <QStringList>

#include "core/rules/MonitorRule.h"
#include "gui/controls/CPageBase.h"
#include "gui/controls/CommandIds.h"

class CExtEditBtn;
class CExtListBox;
class ConnectionEntry;
class ConnectionManager;
class IDatabase;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The monitor page: the rules with a check box each, and below them the editor of one
// rule (conditions, actions, and the action parameters in CConActionsPage). Every change
// goes to the manager's rules and, through the database, straight to the rule file.
class CConMonitorPage : public CPageBase {
    Q_OBJECT
public:
    enum Command {
        kClear = ID_RULES_CLEAR,
        kDeleteAll = ID_RULES_DELETE_ALL,
        kEnableMonitor = ID_RULES_ENABLE_MONITOR
    };
    // The seven action boxes, in the order of the page.
    static constexpr MonitorRule::Action kActionBoxes[7] = {
        MonitorRule::kHide,    MonitorRule::kSelect, MonitorRule::kClose,  MonitorRule::kTerminate,
        MonitorRule::kMessage, MonitorRule::kSound,  MonitorRule::kCommand};

    CConMonitorPage(ConnectionManager& manager, IDatabase& database, QWidget* parent = nullptr);

    void Add();
    void Set();
    void Delete();
    void DeleteAll();
    void Clear();
    void Advanced();
    // The check box of list item `index` was toggled to `checked`.
    void Toggle(int index, bool checked);
    // Compares the editor with the rule last loaded and marks the selected item.
    void Mark();
    void PickCountry();
    // A rule made of the connection, selected and loaded into the editor.
    void AddRuleFromConnection(const ConnectionEntry& entry);
    // A hiding rule made of the connection.
    void HideConnection(const ConnectionEntry& entry);
    void SetMonitorEnabled(bool enabled);

    // Reads the editor into `rule` (all but the action parameters, which come from the
    // working rule). The rule then holds what the user entered: a problem found when the
    // rule file was read, and the text kept for it, are gone.
    void ReadEditor(MonitorRule& rule) const;
    // What keeps the editor's values from making a rule (an address or port that is not
    // one), or empty. Add and Set refuse such values instead of widening the rule.
    QString EditorProblem() const;
    void LoadRule(const MonitorRule& rule);

    CExtListBox* List() const { return list_; }
    MonitorRule* RuleAt(int index) const;
    int SelectedIndex() const;
    int MarkedIndex() const { return marked_; }
    const MonitorRule& WorkingRule() const { return working_; }
    MonitorRule& WorkingRule() { return working_; }
    QLineEdit* NameEdit() const { return edits_[0]; }
    // 0 name, 1 local address, 2 local port, 3 remote address, 4 remote port, 5 process,
    // 6 host name.
    QLineEdit* Edit(int index) const { return edits_[index]; }
    CExtEditBtn* CountryEdit() const { return country_; }
    QComboBox* ProtocolCombo() const { return protocol_; }
    QComboBox* StateCombo() const { return state_; }
    QCheckBox* EnableBox() const { return enable_; }
    QCheckBox* ActionBox(MonitorRule::Action action) const;
    // Says that remote conditions also match every UDP endpoint; shown while the rule in
    // the editor has one and is not for TCP only.
    QLabel* UdpHint() const { return udpHint_; }
    QPushButton* SetButton() const { return set_; }
    QPushButton* DeleteButton() const { return delete_; }
    QMenu* ContextMenu() const { return menu_; }
    QAction* CommandAction(int command) const;

signals:
    // The monitor switch changed (here or elsewhere through SetMonitorEnabled).
    void MonitorSwitched(bool enabled);
    // AddRuleFromConnection wants the page in front.
    void ShowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Build();
    void Fill();
    void StoreRules();
    void UpdateButtons();
    void UpdateUdpHint();
    // A warning that does not wait for an answer (named "RuleEditorProblem").
    void ShowProblem(const QString& text);
    void SetMark(int index);
    void FromConnection(const ConnectionEntry& entry, bool hide);
    int AppendItem(MonitorRule* rule);
    QString NextDefaultName(int textId) const;

    ConnectionManager& manager_;
    IDatabase& database_;
    MonitorRule working_;
    int marked_ = -1;
    bool loading_ = false;
    bool saveFailed_ = false;
    bool askedDamaged_ = false;  // the question about a damaged rule file was put
    CExtListBox* list_;
    QLineEdit* edits_[7];
    CExtEditBtn* country_;
    QComboBox* protocol_;
    QComboBox* state_;
    QCheckBox* enable_;
    QLabel* udpHint_;
    QCheckBox* actions_[7];
    QPushButton* add_;
    QPushButton* set_;
    QPushButton* delete_;
    QPushButton* advanced_;
    QMenu* menu_;
    QAction* clear_;
    QAction* deleteAll_;
    QAction* enableMonitor_;
    QStringList countries_;
};
