/*
 * The rule page of the connection monitor: a list of the manager's rules with check boxes, and
 * below it an editor for one rule with its conditions, its actions and buttons to add, set and
 * delete. List items carry raw pointers to rules owned by the ConnectionManager. The editor
 * mirrors one rule at a time through LoadRule and ReadEditor, while working_ holds the advanced
 * action properties. The loading_ flag is raised around programmatic changes to the list or
 * editor, so the change handlers ignore them. Every change that reaches the manager is followed by
 * StoreRules, which saves the rule file at once.
 */
#include "gui/rules/CConMonitorPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CountryDatabase.h"
#include "core/rules/IDatabase.h"
#include "gui/controls/CExtEditBtn.h"
#include "gui/controls/CExtListBox.h"
#include "gui/controls/ConfirmQuestion.h"
#include "gui/controls/GuiText.h"
#include "gui/rules/CConActionsPage.h"
#include "gui/rules/CConCountryPage.h"
#include "gui/rules/CRuleCommands.h"
#include "gui/rules/CountryCompletion.h"

namespace {

std::string Std(const QString& text) {
    return text.toStdString();
}

// A port number of digits only, 0 to 65535, in network order; nothing for anything else.
std::optional<uint16_t> PortFromText(const QString& text) {
    // Only digits are allowed after trimming: "80" gives port 80, while "8 0", "" and "70000" give
    // nothing. The digit loop refuses any character outside 0 to 9, whatever toUInt itself
    // accepts.
    bool ok = false;
    const QString trimmed = text.trimmed();
    const uint value = trimmed.toUInt(&ok, 10);
    for (const QChar c : trimmed) {
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    if (!ok || value > 65535) {
        return std::nullopt;
    }
    // Ports are returned in network byte order, the order of the rule fields; LoadRule turns them
    // back with NetPortToHost.
    return HostPortToNet(static_cast<uint16_t>(value));
}

// Label texts of the seven condition edits; the name first.
constexpr int kEditTexts[7] = {
    IDS_LABEL_RULE_NAME,   IDS_LABEL_LOCAL_ADDRESS, IDS_LABEL_LOCAL_PORT, IDS_LABEL_REMOTE_ADDRESS,
    IDS_LABEL_REMOTE_PORT, IDS_LABEL_PROCESS,       IDS_LABEL_HOSTNAME};
// The order here is the order of the action boxes; box i is paired with kActionBoxes[i] whenever a
// rule is read or loaded.
constexpr int kActionTexts[7] = {IDS_ACTION_HIDE,      IDS_ACTION_SELECT,  IDS_ACTION_CLOSE,
                                 IDS_ACTION_TERMINATE, IDS_ACTION_MESSAGE, IDS_ACTION_SOUND,
                                 IDS_ACTION_COMMAND};
// The connection states offered in the state list between "any" and the last item, each labelled
// by StateText.
constexpr int kStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
// A rule's protocol values.
constexpr int kRuleAny = 0;
constexpr int kRuleUdp = 1;
constexpr int kRuleTcp = 2;

}  // namespace

CConMonitorPage::CConMonitorPage(ConnectionManager& manager, IDatabase& database, QWidget* parent)
    : CPageBase(parent), manager_(manager), database_(database), list_(new CExtListBox) {
    setObjectName(QStringLiteral("CConMonitorPage"));
    // Country names are gathered before the editor is built, for completion in the country field.
    for (const auto& entry : CountryDatabase::Instance().Countries()) {
        countries_ << Utf8(entry.second);
    }
    // Build must come first, because Fill loads the first rule into widgets that Build creates.
    Build();
    Fill();
}

void CConMonitorPage::Build() {
    // The seven edits by index: 0 name, 1 local address, 2 local port, 3 remote address, 4 remote
    // port, 5 process and 6 host name.
    for (QLineEdit*& edit : edits_) {
        edit = new QLineEdit;
    }
    country_ = new CExtEditBtn;
    protocol_ = new QComboBox;
    state_ = new QComboBox;
    enable_ = new QCheckBox(Tr(IDS_RULE_ENABLE));
    for (int i = 0; i < 7; ++i) {
        actions_[i] = new QCheckBox(Tr(kActionTexts[i]));
    }
    add_ = new QPushButton(Tr(IDS_RULE_ADD));
    set_ = new QPushButton(Tr(IDS_RULE_SET));
    delete_ = new QPushButton(Tr(IDS_RULE_DELETE));
    advanced_ = new QPushButton(Tr(IDS_RULE_ADVANCED));

    // TCP is listed before UDP although its value is higher, so the protocol is always looked up
    // by item data, never by position. kRuleAny means no protocol condition.
    protocol_->addItem(Tr(IDS_RULE_ANY_PROTOCOL), kRuleAny);
    protocol_->addItem(Tr(IDS_PROTO_TCP), kRuleTcp);
    protocol_->addItem(Tr(IDS_PROTO_UDP), kRuleUdp);
    // The data -1 stands for any state and is stored as no state condition; the final item carries
    // 0.
    state_->addItem(Tr(IDS_RULE_ANY_STATE), -1);
    for (int s : kStates) {
        state_->addItem(
            QString::fromLatin1(StateText(s).data(), static_cast<qsizetype>(StateText(s).size())),
            s);
    }
    state_->addItem(Tr(IDS_NOT_AVAILABLE), 0);
    udpHint_ = new QLabel(Tr(IDS_RULE_REMOTE_UDP));
    udpHint_->setToolTip(Tr(IDS_RULE_REMOTE_UDP));
    udpHint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Its row stays when it is hidden, so that the editor keeps its height.
    QSizePolicy keepRoom = udpHint_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    udpHint_->setSizePolicy(keepRoom);
    udpHint_->hide();

    auto* parameters = new QGroupBox(Tr(IDS_RULE_GROUP_PARAMETERS));
    auto* grid = new QGridLayout(parameters);
    auto addRow = [grid](int row, int column, const QString& label, QWidget* field) {
        grid->addWidget(new QLabel(label), row, column * 2);
        grid->addWidget(field, row, column * 2 + 1);
    };
    // Two label and field pairs a row, the protocol and its hint last; the fields keep room
    // for an address whatever the length of the labels in a language.
    grid->addWidget(new QLabel(Tr(IDS_LABEL_RULE_NAME)), 0, 0);
    grid->addWidget(edits_[0], 0, 1, 1, 3);
    addRow(1, 0, Tr(IDS_LABEL_LOCAL_ADDRESS), edits_[1]);
    addRow(1, 1, Tr(IDS_LABEL_LOCAL_PORT), edits_[2]);
    addRow(2, 0, Tr(IDS_LABEL_REMOTE_ADDRESS), edits_[3]);
    addRow(2, 1, Tr(IDS_LABEL_REMOTE_PORT), edits_[4]);
    addRow(3, 0, Tr(IDS_LABEL_PROCESS), edits_[5]);
    addRow(3, 1, Tr(IDS_LABEL_HOSTNAME), edits_[6]);
    addRow(4, 0, Tr(IDS_COL_COUNTRY), country_);
    addRow(4, 1, Tr(IDS_COL_STATE), state_);
    addRow(5, 0, Tr(IDS_COL_PROTOCOL), protocol_);
    grid->addWidget(enable_, 5, 3);
    grid->addWidget(udpHint_, 6, 0, 1, 4);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    // Address fields get room for a short IPv6 address plus 16 pixels, and the port fields get
    // half of that.
    const int fieldWidth = fontMetrics().horizontalAdvance(QStringLiteral("2001:db8::1")) + 16;
    for (QWidget* field :
         std::initializer_list<QWidget*>{edits_[1], edits_[3], edits_[5], edits_[6], country_}) {
        field->setMinimumWidth(fieldWidth);
    }
    for (QWidget* field : std::initializer_list<QWidget*>{edits_[2], edits_[4]}) {
        field->setMinimumWidth(fieldWidth / 2);
    }
    // The process field is editable only when the manager reports owner PIDs as available.
    edits_[5]->setEnabled(manager_.OwnerPidsAvailable());
    edits_[1]->setPlaceholderText(QStringLiteral("192.0.2.1 / 2001:db8::1"));

    // The actions in one column: long action names need no second one.
    auto* actionGroup = new QGroupBox(Tr(IDS_RULE_GROUP_ACTION));
    auto* actionGrid = new QVBoxLayout(actionGroup);
    actionGrid->setSpacing(2);
    for (QCheckBox* box : actions_) {
        actionGrid->addWidget(box);
    }
    actionGrid->addWidget(advanced_, 0, Qt::AlignLeft);
    actionGrid->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {add_, set_, delete_}) {
        buttons->addWidget(b);
    }

    auto* editor = new QWidget;
    auto* editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    auto* groups = new QHBoxLayout;
    groups->addWidget(parameters, 1);
    groups->addWidget(actionGroup, 0);
    editorLayout->addLayout(groups);
    editorLayout->addLayout(buttons);

    // A narrow window scrolls the editor sideways instead of keeping the whole window wide.
    auto* editorArea = new QScrollArea;
    editorArea->setFrameShape(QFrame::NoFrame);
    editorArea->setWidgetResizable(true);
    editorArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editorArea->setWidget(editor);
    // The height allows for the editor plus a horizontal scroll bar; with vertical scrolling off,
    // the bar would otherwise cover the bottom of the editor.
    editorArea->setMinimumHeight(editor->sizeHint().height() +
                                 editorArea->horizontalScrollBar()->sizeHint().height());
    editorArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(editorArea);

    connect(add_, &QPushButton::clicked, this, &CConMonitorPage::Add);
    connect(set_, &QPushButton::clicked, this, &CConMonitorPage::Set);
    connect(delete_, &QPushButton::clicked, this, &CConMonitorPage::Delete);
    connect(advanced_, &QPushButton::clicked, this, &CConMonitorPage::Advanced);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row chosen by the user drops the pending star and loads that rule. Rows set while
        // loading_ is raised are left to the code that set them.
        if (row >= 0 && !loading_) {
            SetMark(-1);
            if (MonitorRule* rule = RuleAt(row)) {
                LoadRule(*rule);
            }
        }
    });
    // The list reports any change of an item's data; only a check box that now differs
    // from its rule is a toggle.
    connect(list_, &CExtListBox::ItemChecked, this, [this](int index) {
        const MonitorRule* rule = RuleAt(index);
        if (!loading_ && rule != nullptr && rule->Enabled != list_->IsChecked(index)) {
            Toggle(index, list_->IsChecked(index));
        }
    });
    for (QLineEdit* edit : edits_) {
        // Every editor change re-runs Mark, which stars the selected rule while the editor differs
        // from it.
        connect(edit, &QLineEdit::textChanged, this, &CConMonitorPage::Mark);
    }
    connect(country_, &QLineEdit::textChanged, this, &CConMonitorPage::Mark);
    connect(country_, &CExtEditBtn::SelectRequested, this, &CConMonitorPage::PickCountry);
    // The filter lets the country field complete names as they are typed.
    country_->installEventFilter(this);
    connect(enable_, &QCheckBox::clicked, this, &CConMonitorPage::Mark);
    for (QCheckBox* box : actions_) {
        connect(box, &QCheckBox::clicked, this, &CConMonitorPage::Mark);
    }
    connect(protocol_, &QComboBox::currentIndexChanged, this, &CConMonitorPage::Mark);
    // The hint depends on the three remote fields and on the protocol, so a change to any of them
    // re-evaluates it.
    for (QLineEdit* remote : {edits_[3], edits_[4], edits_[6]}) {
        connect(remote, &QLineEdit::textChanged, this, &CConMonitorPage::UpdateUdpHint);
    }
    connect(protocol_, &QComboBox::currentIndexChanged, this, &CConMonitorPage::UpdateUdpHint);
    connect(state_, &QComboBox::currentIndexChanged, this, &CConMonitorPage::Mark);

    menu_ = new QMenu(this);
    clear_ = menu_->addAction(Tr(IDS_CMD_MONITOR_CLEAR), this, &CConMonitorPage::Clear);
    deleteAll_ =
        menu_->addAction(Tr(IDS_CMD_MONITOR_DELETE_ALL), this, &CConMonitorPage::DeleteAll);
    menu_->addSeparator();
    enableMonitor_ = menu_->addAction(Tr(IDS_CMD_MONITOR_ENABLE));
    enableMonitor_->setCheckable(true);
    connect(enableMonitor_, &QAction::triggered, this, [this](bool on) { SetMonitorEnabled(on); });
    connect(menu_, &QMenu::aboutToShow, this,
            [this] { enableMonitor_->setChecked(manager_.IsMonitorEnabled()); });

    // A fresh page starts with a sample name and the enabled box ticked; Fill replaces both when
    // there are rules.
    edits_[0]->setText(QStringLiteral("Rule #1"));
    enable_->setChecked(true);
}

void CConMonitorPage::Fill() {
    // The rules are taken first: nothing may start another walk of them meanwhile.
    std::vector<MonitorRule*> rules;
    for (MonitorRule* r = manager_.FirstRule(); r != nullptr; r = manager_.NextRule()) {
        rules.push_back(r);
    }
    // Raised so the check and row handlers ignore the items while they are added.
    loading_ = true;
    for (MonitorRule* r : rules) {
        AppendItem(r);
    }
    loading_ = false;
    if (list_->count() > 0) {
        list_->setCurrentRow(0);
        // Loaded directly as well, so the editor shows the first rule whether or not the row
        // signal fired.
        LoadRule(*RuleAt(0));
    }
    UpdateButtons();
    SetMark(-1);
}

int CConMonitorPage::AppendItem(MonitorRule* rule) {
    const int index = list_->AddString(Utf8(rule->Name));
    list_->SetUserData(index, rule);
    list_->SetChecked(index, rule->Enabled);
    if (!rule->Problem.empty()) {
        // Rich text with the file's words escaped: a tool tip would read "<Tag>" as markup.
        list_->item(index)->setToolTip(
            QStringLiteral("<p>%1</p>")
                .arg(QStringLiteral("Not read exactly from the rule file, so disabled: %1")
                         .arg(Utf8(rule->Problem))
                         .toHtmlEscaped()));
    }
    return index;
}

MonitorRule* CConMonitorPage::RuleAt(int index) const {
    // Out-of-range indexes, including -1 for no selection, give nullptr; callers either test for
    // it or check the count first.
    if (index < 0 || index >= list_->count()) {
        return nullptr;
    }
    return static_cast<MonitorRule*>(list_->UserData(index));
}

int CConMonitorPage::SelectedIndex() const {
    return list_->currentRow();
}

QCheckBox* CConMonitorPage::ActionBox(MonitorRule::Action action) const {
    for (int i = 0; i < 7; ++i) {
        // kActionBoxes is searched in order; an action without a box gives nullptr.
        if (kActionBoxes[i] == action) {
            return actions_[i];
        }
    }
    return nullptr;
}

QAction* CConMonitorPage::CommandAction(int command) const {
    switch (command) {
        case kClear:
            return clear_;
        case kDeleteAll:
            return deleteAll_;
        case kEnableMonitor:
            return enableMonitor_;
        default:
            return nullptr;
    }
}

// Only the four address and port fields are checked, and empty ones are skipped because empty
// means no condition. The text of the first bad field goes into the message.
QString CConMonitorPage::EditorProblem() const {
    const struct {
        QLineEdit* edit;
        bool address;
    } fields[] = {{edits_[1], true}, {edits_[2], false}, {edits_[3], true}, {edits_[4], false}};
    for (const auto& field : fields) {
        const QString text = field.edit->text().trimmed();
        if (text.isEmpty()) {
            continue;
        }
        IpAddress a;
        // An address containing a '%' anywhere is refused before it is parsed.
        if (field.address && (text.contains(QLatin1Char('%')) || !ParseAddress(Std(text), a))) {
            return QStringLiteral("\"%1\" is not a numeric IP address.").arg(text);
        }
        if (!field.address && !PortFromText(text)) {
            return QStringLiteral("\"%1\" is not a port number (0 to 65535).").arg(text);
        }
    }
    return QString();
}

void CConMonitorPage::ShowProblem(const QString& text) {
    // Shown without blocking and deleted when closed, so the caller returns at once with the
    // editor unchanged. Plain text keeps any '<' in the message literal.
    auto* box =
        new QMessageBox(QMessageBox::Warning, Tr(IDS_ADMIN_CAPTION), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("RuleEditorProblem"));
    box->show();
}

void CConMonitorPage::ReadEditor(MonitorRule& rule) const {
    // Problem and KeptXml are cleared, so a rule taken from the editor carries neither.
    rule.Problem.clear();
    rule.KeptXml.clear();
    rule.Enabled = enable_->isChecked();
    rule.Name = Std(edits_[0]->text());
    // Text conditions are stored untrimmed; an empty field makes the condition absent.
    auto text = [](const QString& t, RuleOptional<std::string>& field) {
        if (t.isEmpty()) {
            field = RuleOptional<std::string>();
        } else {
            field.Set(Std(t));
        }
    };
    text(edits_[5]->text(), rule.Process);
    text(edits_[6]->text(), rule.Hostname);
    text(country_->text(), rule.Country);
    auto address = [](const QString& t, RuleOptional<IpAddress>& field) {
        field = RuleOptional<IpAddress>();
        // An address that does not parse also leaves the condition absent.
        if (!t.isEmpty()) {
            IpAddress a;
            // EditorProblem refuses what is not an address before a rule is made.
            if (ParseAddress(Std(t.trimmed()), a)) {
                field.Set(a);
            }
        }
    };
    address(edits_[1]->text(), rule.LocalAddr);
    address(edits_[3]->text(), rule.RemoteAddr);
    auto port = [](const QString& t, RuleOptional<uint16_t>& field) {
        field = RuleOptional<uint16_t>();
        // Ports go through PortFromText, so they are stored in network order, and text that is not
        // a port leaves the condition absent.
        if (const auto number = PortFromText(t); !t.isEmpty() && number) {
            field.Set(*number);
        }
    };
    port(edits_[2]->text(), rule.LocalPort);
    port(edits_[4]->text(), rule.RemotePort);
    // Protocol value 0 (any) and state -1 (any) both become absent conditions.
    const int proto = protocol_->currentData().toInt();
    rule.Proto = proto != 0 ? RuleOptional<int32_t>(proto) : RuleOptional<int32_t>();
    const int state = state_->currentData().toInt();
    rule.State = state != -1 ? RuleOptional<int32_t>(state) : RuleOptional<int32_t>();
    rule.Actions = 0;
    for (int i = 0; i < 7; ++i) {
        if (actions_[i]->isChecked()) {
            rule.Actions |= kActionBoxes[i];
        }
    }
    // The action properties come from working_, which the advanced dialog edits, and not from any
    // widget on this page.
    rule.TextColor = working_.TextColor;
    rule.BackColor = working_.BackColor;
    rule.Bold = working_.Bold;
    rule.Message = working_.Message;
    rule.Command = working_.Command;
    rule.CommandParams = working_.CommandParams;
    rule.CommandWindow = working_.CommandWindow;
}

void CConMonitorPage::LoadRule(const MonitorRule& rule) {
    // The previous flag is restored rather than cleared, so a caller that has already raised
    // loading_ keeps it raised.
    const bool wasLoading = loading_;
    loading_ = true;
    // working_ becomes a full copy, so Advanced and ReadEditor start from this rule's action
    // properties.
    working_ = rule;
    enable_->setChecked(rule.Enabled);
    edits_[0]->setText(Utf8(rule.Name));
    const int state = state_->findData(rule.State.present ? rule.State.value : -1);
    // A value not found in the list falls back to the first item, which means any; the protocol
    // below falls back the same way.
    state_->setCurrentIndex(state < 0 ? 0 : state);
    const int proto = protocol_->findData(rule.Proto.present ? rule.Proto.value : 0);
    protocol_->setCurrentIndex(proto < 0 ? 0 : proto);
    auto address = [](const RuleOptional<IpAddress>& a) {
        return a.present ? Utf8(AddressText(a.value)) : QString();
    };
    auto port = [](const RuleOptional<uint16_t>& p) {
        return p.present ? QString::number(NetPortToHost(p.value)) : QString();
    };
    auto text = [](const RuleOptional<std::string>& t) {
        return t.present ? Utf8(t.value) : QString();
    };
    edits_[1]->setText(address(rule.LocalAddr));
    edits_[2]->setText(port(rule.LocalPort));
    edits_[3]->setText(address(rule.RemoteAddr));
    edits_[4]->setText(port(rule.RemotePort));
    edits_[5]->setText(text(rule.Process));
    edits_[6]->setText(text(rule.Hostname));
    country_->setText(text(rule.Country));
    for (int i = 0; i < 7; ++i) {
        // The select box follows rule.Selects() rather than its bit alone; every other box follows
        // its own bit.
        actions_[i]->setChecked(
            kActionBoxes[i] == MonitorRule::kSelect ? rule.Selects() : rule.Has(kActionBoxes[i]));
    }
    loading_ = wasLoading;
}

QString CConMonitorPage::NextDefaultName(int textId) const {
    // Numbered after the current count: with three rules, the name ends in " #4".
    return Tr(textId) + QStringLiteral(" #%1").arg(list_->count() + 1);
}

void CConMonitorPage::Add() {
    if (const QString problem = EditorProblem(); !problem.isEmpty()) {
        ShowProblem(problem);
        return;
    }
    // An empty name is replaced by the default one, with loading_ raised so Mark does not react.
    if (edits_[0]->text().isEmpty()) {
        loading_ = true;
        edits_[0]->setText(NextDefaultName(IDS_RULE_DEFAULT_NAME));
        loading_ = false;
    }
    auto rule = std::make_unique<MonitorRule>(Std(edits_[0]->text()), enable_->isChecked());
    ReadEditor(*rule);
    // The raw pointer is taken before ownership moves to the manager; the list item stores it.
    MonitorRule* raw = rule.get();
    manager_.AddRule(std::move(rule));
    loading_ = true;
    const int index = AppendItem(raw);
    // The row is changed while loading_ is raised, so the editor is not reloaded from the rule it
    // was just read into.
    list_->setCurrentRow(index);
    loading_ = false;
    // Resets working_ to the new rule and clears the star, because the editor now matches the
    // stored rule.
    working_ = *raw;
    SetMark(-1);
    UpdateButtons();
    StoreRules();
}

void CConMonitorPage::Set() {
    const int index = SelectedIndex();
    MonitorRule* rule = RuleAt(index);
    if (rule == nullptr) {
        return;
    }
    if (const QString problem = EditorProblem(); !problem.isEmpty()) {
        ShowProblem(problem);
        return;
    }
    // The enabled state before the edit, together with the new one, decides whether the manager
    // must reapply its rules.
    const bool wasEnabled = rule->Enabled;
    {
        // The name and conditions are changed under the manager's rule lock, because the manager
        // owns the rule.
        Quor::SingleLock lock(manager_.RuleLock());
        const std::string name = Std(edits_[0]->text());
        if (name != rule->Name) {
            rule->Name = name;
            list_->item(index)->setText(edits_[0]->text());
        }
        ReadEditor(*rule);
        loading_ = true;
        list_->SetChecked(index, rule->Enabled);
        // ReadEditor cleared the rule's Problem, so its warning tool tip is removed too.
        list_->item(index)->setToolTip(QString());
        loading_ = false;
        working_ = *rule;
    }
    // A rule that is disabled both before and after the edit cannot change matching, so reapplying
    // is skipped.
    if (rule->Enabled || wasEnabled) {
        manager_.ReapplyRules();
    }
    StoreRules();
    SetMark(-1);
}

void CConMonitorPage::Delete() {
    const int index = SelectedIndex();
    MonitorRule* rule = RuleAt(index);
    if (rule == nullptr) {
        return;
    }
    // The star is cleared before the row goes, and takeItem runs while loading_ is raised so the
    // row handler does not load a neighbour during the removal.
    SetMark(-1);
    loading_ = true;
    // The item leaves the list before the rule leaves the manager, so no list entry still points
    // to it.
    delete list_->takeItem(index);
    loading_ = false;
    manager_.RemoveRule(rule);
    // The previous row takes the selection: deleting row 3 selects row 2, and deleting row 0
    // selects the new row 0 if any rule is left.
    const int next = index > 0 ? index - 1 : 0;
    if (next < list_->count()) {
        loading_ = true;
        list_->setCurrentRow(next);
        loading_ = false;
        LoadRule(*RuleAt(next));
    }
    UpdateButtons();
    StoreRules();
}

void CConMonitorPage::DeleteAll() {
    // One slip next to "Clear" must not lose every rule: asked first, and the file's
    // previous version stays as Monitor.xml.bak.
    if (list_->count() == 0 ||
        !ConfirmAction(this, Tr(IDS_ADMIN_CAPTION), Tr(IDS_RULES_DELETE_ALL_ASK))) {
        return;
    }
    manager_.RemoveAllRules();
    loading_ = true;
    list_->clear();
    loading_ = false;
    // marked_ is reset directly, since no rows are left to clear stars on.
    marked_ = -1;
    StoreRules();
}

void CConMonitorPage::Clear() {
    // Clears the editor only; the selected rule and working_ keep their values until Add or Set.
    loading_ = true;
    for (QLineEdit* edit : edits_) {
        edit->clear();
    }
    country_->clear();
    enable_->setChecked(true);
    protocol_->setCurrentIndex(0);
    state_->setCurrentIndex(0);
    for (QCheckBox* box : actions_) {
        box->setChecked(false);
    }
    loading_ = false;
}

void CConMonitorPage::Advanced() {
    // On OK, the dialog writes into working_; the rule in the manager changes only when Set or Add
    // reads the editor.
    CConActionsPage dialog(working_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const int index = SelectedIndex();
    if (const MonitorRule* rule = RuleAt(index)) {
        // The editor, now with the new properties, is compared with the stored rule, which is
        // starred if the two differ.
        MonitorRule edited;
        ReadEditor(edited);
        if (!(edited == *rule)) {
            SetMark(index);
        }
    }
}

void CConMonitorPage::Toggle(int index, bool checked) {
    MonitorRule* rule = RuleAt(index);
    if (rule == nullptr) {
        return;
    }
    if (checked && !rule->Problem.empty()) {
        // Enabled it would still not act: it is mended in the editor first.
        loading_ = true;
        // The check box is turned back while loading_ is raised, so this handler is not entered
        // again.
        list_->SetChecked(index, false);
        loading_ = false;
        ShowProblem(QStringLiteral("The rule \"%1\" was not read exactly from the rule file "
                                   "(%2). Correct it in the editor and press Set to use it.")
                        .arg(Utf8(rule->Name), Utf8(rule->Problem)));
        return;
    }
    // The editor's enabled box follows only when the toggled rule is the one shown.
    if (index == SelectedIndex()) {
        enable_->setChecked(checked);
    }
    {
        Quor::SingleLock lock(manager_.RuleLock());
        rule->Enabled = checked;
    }
    manager_.ReapplyRules();
    // Saved at once, so that the switch survives a crash as well as an exit.
    StoreRules();
}

void CConMonitorPage::Mark() {
    if (loading_) {
        return;
    }
    const int index = SelectedIndex();
    if (index < 0) {
        return;
    }
    // The whole editor is read into a scratch rule and compared with the selected one.
    MonitorRule edited;
    ReadEditor(edited);
    const MonitorRule* rule = RuleAt(index);
    SetMark(rule != nullptr && !(edited == *rule) ? index : -1);
    if (marked_ < 0) {
        marked_ = index;  // remembered as the marked one even when equal
    }
}

void CConMonitorPage::UpdateUdpHint() {
    // A UDP endpoint has no remote side, and the matching lets it pass remote conditions.
    const bool remote = !edits_[3]->text().isEmpty() || !edits_[4]->text().isEmpty() ||
                        !edits_[6]->text().isEmpty();
    // Only an explicit TCP protocol hides the hint; "any" and UDP both show it.
    const bool tcpOnly = protocol_->currentData().toInt() == kRuleTcp;
    udpHint_->setVisible(remote && !tcpOnly);
}

void CConMonitorPage::SetMark(int index) {
    // At most one row carries a star, and -1 clears all of them.
    for (int i = 0; i < list_->count(); ++i) {
        list_->SetStar(i, i == index);
    }
    marked_ = index;
}

void CConMonitorPage::UpdateButtons() {
    const bool any = list_->count() > 0;
    set_->setEnabled(any);
    delete_->setEnabled(any);
}

void CConMonitorPage::StoreRules() {
    // The manager's rules are copied into the database before anything is saved.
    database_.StoreRules(manager_);
    // A damaged file is asked about once; kept, it stays as it is until the exit asks
    // again.
    if (database_.Damaged()) {
        // Only the first call with a damaged file asks; later calls while the file is still
        // damaged skip saving altogether.
        const bool ask = !askedDamaged_;
        askedDamaged_ = true;
        if (!ask || !RuleCommands::ConfirmReplacingDamaged(database_, this)) {
            return;
        }
    }
    // Written after each change, not only at exit, so that a killed program loses nothing.
    if (database_.Save()) {
        saveFailed_ = false;
        return;
    }
    if (!saveFailed_) {
        saveFailed_ = true;  // told once until a save succeeds again
        QMessageBox::warning(this, Tr(IDS_ADMIN_CAPTION),
                             // One pass over both: a "%2" in the path stays as it is.
                             Tr(IDS_ERR_RULES_NOT_SAVED)
                                 .arg(QString::fromStdString(database_.Path()),
                                      QString::fromStdString(database_.Error())));
    }
}

void CConMonitorPage::FromConnection(const ConnectionEntry& e, bool hide) {
    // The name is chosen before the item is added, so it carries the number of the new row.
    auto rule = std::make_unique<MonitorRule>(
        Std(NextDefaultName(hide ? IDS_RULE_HIDE_NAME : IDS_RULE_DEFAULT_NAME)), true);
    rule->Actions = hide ? uint32_t{MonitorRule::kHide} : 0u;
    rule->LocalAddr.Set(e.localAddr);
    rule->LocalPort.Set(e.localPort);
    rule->RemoteAddr.Set(e.remoteAddr);
    rule->RemotePort.Set(e.remotePort);
    // 2 and 1 are the rule values kRuleTcp and kRuleUdp.
    rule->Proto.Set(e.IsTcp() ? 2 : 1);
    rule->Process.Set(e.processName);
    rule->State.Set(e.state);
    rule->Country.Set(e.countryName);
    // Only a rule that does not hide also takes the host name as a condition.
    if (!hide) {
        rule->Hostname.Set(e.hostName);
    }
    MonitorRule* raw = rule.get();
    manager_.AddRule(std::move(rule));
    loading_ = true;
    const int index = AppendItem(raw);
    loading_ = false;
    // A hiding rule is added without selecting it, so the editor keeps what it was showing.
    if (!hide) {
        loading_ = true;
        list_->setCurrentRow(index);
        loading_ = false;
        SetMark(-1);
        LoadRule(*raw);
    }
    UpdateButtons();
    StoreRules();
}

void CConMonitorPage::AddRuleFromConnection(const ConnectionEntry& entry) {
    // ShowRequested is emitted once the rule exists; HideConnection does not emit it.
    FromConnection(entry, false);
    emit ShowRequested();
}

void CConMonitorPage::HideConnection(const ConnectionEntry& entry) {
    FromConnection(entry, true);
}

void CConMonitorPage::SetMonitorEnabled(bool enabled) {
    // Compared before switching, so MonitorSwitched is emitted only on a real change.
    const bool changed = enabled != manager_.IsMonitorEnabled();
    manager_.EnableMonitor(enabled);
    enableMonitor_->setChecked(enabled);
    if (changed) {
        emit MonitorSwitched(enabled);
    }
}

void CConMonitorPage::PickCountry() {
    CConCountryPage dialog(country_->text(), this);
    // The result is the search text, so a name typed there but not found in the list is taken as
    // well.
    if (dialog.exec() == QDialog::Accepted) {
        country_->setText(dialog.Result());
    }
}

bool CConMonitorPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == country_ && event->type() == QEvent::KeyPress &&
        CompleteCountryKey(country_, static_cast<QKeyEvent*>(event), countries_)) {
        return true;
    }
    return CPageBase::eventFilter(watched, event);
}

void CConMonitorPage::contextMenuEvent(QContextMenuEvent* event) {
    // The menu opens at the pointer, and aboutToShow refreshes its check mark first.
    menu_->popup(event->globalPos());
}
