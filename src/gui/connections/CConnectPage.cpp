#include "gui/connections/CConnectPage.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "core/app/AppPaths.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/base/CCriticalSection.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ConnectionControl.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/engine/EndpointText.h"
#include "core/engine/ProcessInfo.h"
#include "core/engine/TrafficText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/AsnDatabase.h"
#include "core/resolve/CQuorResolver.h"
#include "core/resolve/CountryDatabase.h"
#include "gui/connections/BackgroundTask.h"
#include "gui/connections/ConnectionControlCommands.h"
#include "gui/connections/PropertyPaneTabs.h"
#include "gui/connections/TrafficChart.h"
#include "gui/controls/CExtContainerBar.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/CQuorSplitter.h"
#include "gui/controls/CommandIds.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/ShareBarDelegate.h"
#include "gui/controls/ThemeManager.h"
#include "gui/rules/DesktopNotifier.h"
#include "gui/rules/WindowRuleSide.h"
#include "platform/ConnectionTables.h"
#include "platform/ControlGroups.h"
#include "platform/Rights.h"

namespace {

constexpr const char* kTraceLocation = "CConnectPage::OnInitDialog";
constexpr int kListen = platform::kStateListen;
constexpr int kTimeWait = platform::kStateTimeWait;

// Status bar notes of the page.
constexpr int kFilterNote = 0;
constexpr int kOwnerNote = 1;
constexpr int kFillNote = 2;
constexpr int kShortConnectionsNote = 3;
static_assert(kShortConnectionsNote < CConnectPage::kNoteCount);

// Column headers, widths and alignment of the list.
struct ColumnSpec {
    int textId;
    int width;
    Qt::Alignment alignment;
};
constexpr ColumnSpec kColumns[CConnectPage::kColumnCount] = {
    {IDS_COL_PROTOCOL, 28, Qt::AlignLeft},      {IDS_COL_LOCAL_ADDRESS, 80, Qt::AlignLeft},
    {IDS_COL_LOCAL_PORT, 50, Qt::AlignLeft},    {IDS_COL_REMOTE_HOST, 100, Qt::AlignLeft},
    {IDS_COL_REMOTE_PORT, 50, Qt::AlignLeft},   {IDS_COL_STATE, 72, Qt::AlignHCenter},
    {IDS_COL_PROCESS, 100, Qt::AlignLeft},      {IDS_COL_COUNTRY, 80, Qt::AlignLeft},
    {IDS_COL_PID, 45, Qt::AlignRight},          {IDS_COL_UNIT_APP, 110, Qt::AlignLeft},
    {IDS_COL_ORGANISATION, 110, Qt::AlignLeft}, {IDS_COL_SENT, 60, Qt::AlignRight},
    {IDS_COL_RECEIVED, 60, Qt::AlignRight},     {IDS_COL_SEND_RATE, 64, Qt::AlignRight},
    {IDS_COL_RECEIVE_RATE, 64, Qt::AlignRight}, {IDS_COL_RTT, 50, Qt::AlignRight},
    {IDS_COL_RETRANSMITS, 40, Qt::AlignRight},
};

// Typical (long) content of each column, which a default width shows whole; the
// process and country cells also carry an icon.
constexpr const char* kTypicalContent[CConnectPage::kColumnCount] = {
    "TCP",
    "fe80::1ff:fe23:4567:890a",
    "postgresql",
    "fe80::1ff:fe23:4567:890a",
    "postgresql",
    "ESTABLISHED",
    "firefox-esr",
    "United Kingdom",
    "4194304",
    "NetworkManager.service",
    "Example Networks Inc.",
    "1023.9 MiB",
    "1023.9 MiB",
    "1023.9 KiB/s",
    "1023.9 KiB/s",
    "123.45 ms",
    "12345",
};

// The traffic value a traffic column shows.
TrafficColumn TrafficOf(int column) {
    return static_cast<TrafficColumn>(column - CConnectPage::kFirstTrafficColumn);
}

// Where the hidden columns are kept: one flag per column, in the list's section.
constexpr const char* kHiddenColumnsKey = "Columns hidden";

// Copy commands: Protocol ... Country copy column 0 ... 7.
constexpr int kCopyCommands[][2] = {{ID_CONN_COPY_PROTOCOL, IDS_CMD_COPY_PROTOCOL},
                                    {ID_CONN_COPY_LOCAL_ADDRESS, IDS_CMD_COPY_LOCAL_ADDRESS},
                                    {ID_CONN_COPY_LOCAL_PORT, IDS_CMD_COPY_LOCAL_PORT},
                                    {ID_CONN_COPY_REMOTE_ADDRESS, IDS_CMD_COPY_REMOTE_ADDRESS},
                                    {ID_CONN_COPY_REMOTE_PORT, IDS_CMD_COPY_REMOTE_PORT},
                                    {ID_CONN_COPY_STATUS, IDS_CMD_COPY_STATUS},
                                    {ID_CONN_COPY_PROCESS_NAME, IDS_CMD_COPY_PROCESS_NAME},
                                    {ID_CONN_COPY_COUNTRY, IDS_CMD_COPY_COUNTRY}};

const ConnectionEntry& EntryOf(const ReportListModel::Row& row) {
    return *static_cast<const ConnectionEntry*>(row.data);
}

uint64_t FirstFourBytes(const IpAddress& address) {
    return (uint64_t{address.bytes[0]} << 24) | (uint64_t{address.bytes[1]} << 16) |
           (uint64_t{address.bytes[2]} << 8) | uint64_t{address.bytes[3]};
}

// Sort keys of the numeric columns: protocol number (UDP before TCP), the first four
// address bytes in order, the port in host order, the state number.
uint64_t NumericKey(const ConnectionEntry& e, int column) {
    switch (column) {
        case CConnectPage::kProtocol:
            return static_cast<uint32_t>(e.protocol);
        case CConnectPage::kLocalAddress:
            return FirstFourBytes(e.localAddr);
        case CConnectPage::kRemoteHost:
            return FirstFourBytes(e.remoteAddr);
        case CConnectPage::kLocalPort:
            return NetPortToHost(e.localPort);
        case CConnectPage::kRemotePort:
            return NetPortToHost(e.remotePort);
        case CConnectPage::kState:
            return static_cast<uint32_t>(e.state);
        case CConnectPage::kSent:
        case CConnectPage::kReceived:
        case CConnectPage::kSendRate:
        case CConnectPage::kReceiveRate:
        case CConnectPage::kRtt:
        case CConnectPage::kRetransmits: {
            // Unknown values below every known one, zero included.
            const double value = TrafficColumnValue(e.traffic, TrafficOf(column));
            return value < 0 ? 0 : static_cast<uint64_t>(value) + 1;
        }
        default:
            return 0;
    }
}

}  // namespace

CConnectPage::CConnectPage(ConnectionManager& manager, QWidget* parent)
    : CPageBase(parent),
      manager_(manager),
      ownGroups_(groupsSource_ == nullptr ? platform::CreateControlGroups() : nullptr),
      pipeline_(&manager),
      ruleSide_(new WindowRuleSide(this)),
      model_(new ReportListModel(this)),
      list_(new CExtReportCtrl),
      splitter_(new CQuorSplitter(Qt::Vertical)),
      propertyBar_(new CExtContainerBar(Tr(IDS_CMD_PROPERTIES))),
      propertyTabs_(new QTabWidget),
      control_(new ConnectionControlCommands(this)),
      propertyPages_(nullptr),
      filter_(new QLineEdit),
      flagCache_(QString::fromStdString(AppPaths::Instance().ProgramFolder()) +
                 QStringLiteral("flags")) {
    TraceLog::Instance().Write(kTraceLocation, "# Prepare connection form");
    pipeline_.SetView(this);
    pipeline_.SetRuleSystem(ruleSide_);
    pipeline_.SetCountries(&CountryDatabase::Instance());
    pipeline_.SetAsns(&AsnDatabase::Instance());
    pipeline_.SetControlGroups(groupsSource_ != nullptr ? groupsSource_ : ownGroups_.get());
    pipeline_.SetResolver(&CQuorResolver::Instance());
    pipeline_.SetOwnerFacts(manager_.OwnerPidsAvailable());
    // Names arrive on a resolver thread; they are stored on the entries on this one.
    pipeline_.SetNamesArrived([page = QPointer<CConnectPage>(this)] {
        QMetaObject::invokeMethod(
            page, [page] { page->ApplyResolvedNames(); }, Qt::QueuedConnection);
    });
    BuildList();
    ruleSide_->Notifier().SetShowProcess(manager_.OwnerPidsAvailable());
    connect(&ruleSide_->Notifier(), &DesktopNotifier::ActionRequested, this,
            &CConnectPage::ActOnNotice);
    connect(&ruleSide_->Notifier(), &DesktopNotifier::ShowMatchesRequested, this,
            &CConnectPage::ShowOnly);

    propertyPages_ = new PropertyPaneTabs(this, manager_, propertyTabs_, control_,
                                          manager_.OwnerPidsAvailable());
    // The pane follows the selection: without one it shows no facts, only a note.
    auto* pane = new QWidget;
    auto* paneStack = new QStackedLayout(pane);
    paneStack->setContentsMargins(0, 0, 0, 0);
    selectNote_ = new QLabel(Tr(IDS_PANE_SELECT_NOTE));
    selectNote_->setObjectName(QStringLiteral("SelectNote"));
    selectNote_->setAlignment(Qt::AlignCenter);
    selectNote_->setTextFormat(Qt::PlainText);
    paneStack->addWidget(selectNote_);
    paneStack->addWidget(propertyTabs_);
    connect(this, &CConnectPage::SelectionChanged, this, [this, paneStack] {
        paneStack->setCurrentWidget(
            SelectedEntry() != nullptr ? static_cast<QWidget*>(propertyTabs_) : selectNote_);
    });
    propertyBar_->SetChild(pane);
    // Commands end visibly: a status text, and at once the list without a closed row.
    connect(control_, &ConnectionControlCommands::StatusText, this,
            [this](const QString& text) { emit StatusMessage(text, 10000); });
    connect(control_, &ConnectionControlCommands::Finished, this, [this](bool done) {
        if (done && started_) {
            RequestRefresh();
        }
    });
    connect(propertyBar_, &CExtContainerBar::CloseClicked, this, [this] {
        if (Settings().vistrel.showProperty.Get() != 0) {
            Settings().vistrel.showProperty.Set(0);
        }
        ShowPropertyBar(false);
    });
    splitter_->SetPanes(list_, propertyBar_);
    // The pane never shrinks below its caption, its tabs and the first lines of its pages
    // (they scroll the rest).
    propertyBar_->setMinimumHeight(propertyBar_->minimumSizeHint().height());

    filter_->setPlaceholderText(Tr(IDS_FILTER_HINT));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, this, &CConnectPage::SetFilterText);
    filter_->installEventFilter(this);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(splitter_, 1);
    layout->addWidget(filter_);

    ShowPropertyBar(Settings().vistrel.showProperty.Get() != 0);
    BuildContextMenu();
    iconCache_.SetChangedCallback([this] { RefreshProcessIcons(); });
}

CConnectPage::~CConnectPage() {
    pipeline_.Detach();
    // The tables are read through the manager, which may go right after this page.
    if (snapshotTaken_.valid()) {
        snapshotTaken_.wait();
    }
}

void CConnectPage::BuildList() {
    // The widths are pixels at the small dialog font the list was designed for; with a
    // wider font they grow in proportion (stored widths, once there, are taken as they are).
    // A default never cuts its own header text short, nor the commonest (and longest)
    // state text.
    const QFontMetrics header = list_->horizontalHeader()->fontMetrics();
    const QFontMetrics cells = list_->fontMetrics();
    const double scale = std::max(1.0, cells.averageCharWidth() / 5.0);
    for (int i = 0; i < kColumnCount; ++i) {
        const ColumnSpec& column = kColumns[i];
        const QString caption = Tr(column.textId);
        int width = std::max(static_cast<int>(column.width * scale),
                             header.horizontalAdvance(caption) + 2 * header.averageCharWidth());
        const int icon = (i == kProcess || i == kCountry) ? 16 + 4 : 0;
        width = std::max(width, cells.horizontalAdvance(QLatin1String(kTypicalContent[i])) +
                                    2 * cells.averageCharWidth() + icon);
        if (i >= kFirstTrafficColumn) {
            model_->AddComputedColumn(caption, width, column.alignment);
        } else {
            model_->AddColumn(caption, width, column.alignment);
        }
    }
    model_->SetCellSource([](const void* owner, int column) {
        const auto* entry = static_cast<const ConnectionEntry*>(owner);
        if (entry == nullptr || column < kFirstTrafficColumn) {
            return QString();
        }
        return TrafficCell(*entry, column);
    });
    // The rate cells carry a bar as long as their share of the busiest row's rate.
    model_->SetShareSource([this](const void* owner, int column) {
        const auto* entry = static_cast<const ConnectionEntry*>(owner);
        if (entry == nullptr || (column != kSendRate && column != kReceiveRate) ||
            !entry->traffic.RatesKnown()) {
            return -1.0;
        }
        const bool send = column == kSendRate;
        const double top = send ? topRates_.send : topRates_.receive;
        return top > 0 ? (send ? entry->traffic.sendRate : entry->traffic.receiveRate) / top : 0.0;
    });
    list_->setItemDelegateForColumn(kSendRate,
                                    new ShareBarDelegate(TrafficChart::SendColor(), list_));
    list_->setItemDelegateForColumn(kReceiveRate,
                                    new ShareBarDelegate(TrafficChart::ReceiveColor(), list_));
    list_->SetReportModel(model_);
    // Asked only for the cell under the mouse: the organisation's AS number.
    model_->SetToolTipSource([](const ReportListModel::Row& row, int column) {
        const ConnectionEntry& entry = EntryOf(row);
        if (column == kOrganisation && entry.asn != 0) {
            return Tr(IDS_COL_AS_NUMBER) + QStringLiteral(": ") + QString::number(entry.asn);
        }
        return QString();
    });
    list_->SetRowHeight(16 + 4);
    ApplyGridColors();
    SettingsStore& settings = Settings();
    list_->ApplyColumnWidths(settings.LoadColumnWidths(ColumnList::Connections, kColumnCount));
    list_->ApplyColumnOrder(settings.LoadColumnOrder(ColumnList::Connections, kColumnCount));
    const std::vector<int32_t> hidden =
        settings.LoadColumnWidths("Vistrel", kHiddenColumnsKey, kColumnCount);
    for (int i = 0; i < kColumnCount && i < static_cast<int>(hidden.size()); ++i) {
        if (hidden[static_cast<size_t>(i)] != 0) {
            list_->SetColumnShown(i, false);
        }
    }
    // No header text cut short, nor a state that a rule shows in bold.
    list_->FitHeaders();
    list_->EnsureColumnWidth(kState,
                             list_->NeededWidth(QLatin1String(kTypicalContent[kState]), true));
    if (!manager_.OwnerPidsAvailable()) {
        list_->setColumnWidth(kProcess, 0);
        list_->SetColumnLocked(kProcess, true);
        list_->MoveColumnToEnd(kProcess);
        // Out of sight, so that the last column that stretches is a shown one.
        list_->horizontalHeader()->setSectionHidden(kProcess, true);
    }
    connect(list_, &CExtReportCtrl::SortRequested, this, &CConnectPage::Sort);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CConnectPage::SelectionChanged);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CConnectPage::SelectionChanged);
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] {
        if (!PropertyBarShown()) {
            // The menu's tick and the next start follow the pane.
            Settings().vistrel.showProperty.Set(1);
            ShowPropertyBar(true);
        }
    });
}

QAction* CConnectPage::AddCommand(QMenu* menu, int command, int textId) {
    auto* action = new QAction(Tr(textId), this);
    action->setData(command);
    menu->addAction(action);
    commands_[command] = action;
    return action;
}

QAction* CConnectPage::CommandAction(int command) const {
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second;
}

void CConnectPage::BuildContextMenu() {
    contextMenu_ = new QMenu(this);
    QAction* autoRefresh = AddCommand(contextMenu_, kAutoRefresh, IDS_CMD_AUTO_REFRESH);
    autoRefresh->setCheckable(true);
    connect(autoRefresh, &QAction::triggered, this, &CConnectPage::ToggleAutoRefresh);
    connect(AddCommand(contextMenu_, kRefresh, IDS_CMD_REFRESH), &QAction::triggered, this,
            &CConnectPage::RequestRefresh);
    contextMenu_->addSeparator();
    connect(AddCommand(contextMenu_, kClose, IDS_CMD_CLOSE_CONNECTION), &QAction::triggered, this,
            &CConnectPage::CloseSelected);
    connect(AddCommand(contextMenu_, kAddToRules, IDS_CMD_ADD_TO_RULES), &QAction::triggered, this,
            &CConnectPage::AddSelectedToRules);
    connect(AddCommand(contextMenu_, kHide, IDS_CMD_HIDE), &QAction::triggered, this,
            &CConnectPage::HideSelected);
    connect(AddCommand(contextMenu_, kTerminate, IDS_CMD_TERMINATE_PROCESS), &QAction::triggered,
            this, &CConnectPage::TerminateSelected);
    contextMenu_->addSeparator();
    QMenu* copy = contextMenu_->addMenu(Tr(IDS_CMD_COPY));
    for (int column = 0; column < 8; ++column) {
        QAction* action = AddCommand(copy, kCopyCommands[column][0], kCopyCommands[column][1]);
        connect(action, &QAction::triggered, this, [this, column] { CopyFromList(column); });
    }
    connect(AddCommand(copy, kCopyAll, IDS_CMD_COPY_ALL), &QAction::triggered, this,
            [this] { CopyFromList(-1); });
    contextMenu_->addSeparator();
    QAction* logging = AddCommand(contextMenu_, kEnableLogging, IDS_CMD_ENABLE_LOGGING);
    logging->setCheckable(true);
    connect(logging, &QAction::triggered, this, &CConnectPage::ToggleLogging);
    QAction* properties = AddCommand(contextMenu_, kProperties, IDS_CMD_PROPERTIES);
    properties->setCheckable(true);
    connect(properties, &QAction::triggered, this, &CConnectPage::ToggleProperties);
    connect(contextMenu_, &QMenu::aboutToShow, this, [this] {
        const VistrelSettings& v = Settings().vistrel;
        CommandAction(kAutoRefresh)->setChecked(v.autoRefresh.Get() != 0);
        CommandAction(kEnableLogging)->setChecked(v.logging.Get() != 0);
        CommandAction(kProperties)->setChecked(v.showProperty.Get() != 0);
        CommandAction(kClose)->setEnabled(CanCloseSelected());
        CommandAction(kTerminate)->setEnabled(CanTerminateSelected());
    });
}

void CConnectPage::Start() {
    TraceLog& trace = TraceLog::Instance();
    trace.Write(kTraceLocation, "  register resolver");
    trace.Write(kTraceLocation, "  init connect manager");
    if (!manager_.SeesShortConnections()) {
        trace.Write(kTraceLocation, "  connections shorter than a refresh can be missed");
    }
    pipeline_.Attach();
    manager_.SetShowUdp(Settings().vistrel.showUdp.Get() != 0);
    ApplyShowContainers();
    started_ = true;
    trace.Write(kTraceLocation, "  refresh");
    // The first refresh reads the tables off the GUI thread and fills the list in steps,
    // so that the window shows at once however many connections there are.
    StartFirstFill();
    trace.Write(kTraceLocation, "  refresh done");
    StartTimers();
    trace.Write(kTraceLocation, "# Done.");
}

void CConnectPage::StartTimers() {
    const VistrelSettings& v = Settings().vistrel;
    if (v.autoRefresh.Get() != 0) {
        refreshTimer_.start(std::max(1, v.refresh.Get()), this);
    } else {
        refreshTimer_.stop();
    }
    // Highlights age from the moment the list is full: every row of the first fill is
    // new for the whole "Highlight" time.
    if (!firstFilling_) {
        highlightTimer_.start(1000, this);
    }
}

void CConnectPage::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refreshTimer_.timerId()) {
        StartBackgroundRefresh();
    } else if (event->timerId() == highlightTimer_.timerId()) {
        HighlightTick();
    } else {
        CPageBase::timerEvent(event);
    }
}

void CConnectPage::Refresh() {
    if (Settings().DebugToolEnabled(1) == 0) {
        return;
    }
    platform::TableSnapshot snapshot;
    manager_.TakeSnapshot(snapshot);
    MergeSnapshot(snapshot);
}

// The timer's refresh reads the tables on a worker thread and merges on this one.
void CConnectPage::StartBackgroundRefresh() {
    if (Settings().DebugToolEnabled(1) == 0 || snapshotBusy_) {
        return;
    }
    TakeSnapshotThen(
        [this](std::shared_ptr<platform::TableSnapshot> snapshot) { MergeSnapshot(*snapshot); });
}

void CConnectPage::TakeSnapshotThen(
    std::function<void(std::shared_ptr<platform::TableSnapshot>)> merge) {
    snapshotBusy_ = true;
    const uint64_t generation = mergeCount_;
    ConnectionManager* manager = &manager_;
    using Snapshot = std::shared_ptr<platform::TableSnapshot>;
    snapshotTaken_ = RunInBackground<Snapshot>(
        this,
        [manager] {
            auto snapshot = std::make_shared<platform::TableSnapshot>();
            manager->TakeSnapshot(*snapshot);
            return snapshot;
        },
        [this, generation, merge = std::move(merge)](Snapshot& snapshot) {
            snapshotBusy_ = false;
            if (containersPending_) {
                ApplyShowContainers();
            }
            // A refresh merged meanwhile has newer tables: this snapshot is stale.
            if (generation == mergeCount_) {
                merge(snapshot);
            } else if (firstFilling_ && !fill_) {
                EndFirstFill();  // a whole refresh filled the list meanwhile
            }
            if (refreshAgain_ && !snapshotBusy_) {
                refreshAgain_ = false;
                StartBackgroundRefresh();
            }
        });
}

size_t CConnectPage::fixedFillStep_ = 0;
platform::IControlGroups* CConnectPage::groupsSource_ = nullptr;

void CConnectPage::SetControlGroupsSource(platform::IControlGroups* groups) {
    groupsSource_ = groups;
}

void CConnectPage::ApplyShowContainers() {
    // The tables are not switched while a worker reads them: the switch waits for it.
    if (snapshotTaken_.valid() &&
        snapshotTaken_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        containersPending_ = true;
        return;
    }
    containersPending_ = false;
    manager_.Tables().SetForeignNamespaces(Settings().vistrel.showContainers.Get() != 0,
                                           platform::kForeignNamespaceEvery);
}

void CConnectPage::SetFixedFillStep(size_t rows) {
    fixedFillStep_ = rows;
}

void CConnectPage::RequestRefresh() {
    if (Settings().DebugToolEnabled(1) == 0) {
        return;
    }
    // The command asks for tables newer than any snapshot already on its way.
    if (snapshotBusy_) {
        refreshAgain_ = true;
        return;
    }
    StartBackgroundRefresh();
}

void CConnectPage::StartFirstFill() {
    if (Settings().DebugToolEnabled(1) == 0) {
        return;
    }
    firstFilling_ = true;
    // What was open before the program looked is summed up per rule, not one notice each.
    ruleSide_->Notifier().BeginStarting();
    emit NoteTextChanged(kFillNote, Tr(IDS_FILLING_LIST) + QStringLiteral("..."), QString());
    const size_t fixedStep = fixedFillStep_;
    TakeSnapshotThen([this, fixedStep](std::shared_ptr<platform::TableSnapshot> snapshot) {
        fill_ = std::make_unique<FirstFill>();
        fill_->fixedStep = fixedStep;
        if (fixedStep > 0) {
            fill_->step = fixedStep;
        }
        fill_->full = std::move(snapshot);
        for (const auto& table : fill_->full->tables) {
            fill_->total += table.size();
        }
        const platform::TableSnapshot& full = *fill_->full;
        const size_t tcp =
            full[platform::TableKind::Tcp4].size() + full[platform::TableKind::Tcp6].size();
        // Room for every row at once: growing the indexes as the steps go would make
        // a few steps each pass over all the rows so far.
        manager_.Reserve(tcp, fill_->total - tcp);
        model_->Reserve(fill_->total);
        fill_->generation = mergeCount_;
        snapshotBusy_ = true;  // no other refresh until the list is full
        FillStep();
    });
}

// One step of the first fill: the next rows of the first snapshot are merged one by one,
// each after the row before it, as a merge of the whole snapshot would; nothing is taken
// for gone before the next refresh.
void CConnectPage::FillStep() {
    if (!fill_) {
        return;
    }
    FirstFill& fill = *fill_;
    if (fill.generation != mergeCount_) {
        // A whole snapshot (an options change) was merged meanwhile: the list is full.
        EndFirstFill();
        return;
    }
    QElapsedTimer took;
    took.start();
    {
        ReportListModel::Batch batch(*model_);
        size_t added = 0;
        while (added < fill.step && fill.table < fill.full->tables.size()) {
            const auto kind = static_cast<platform::TableKind>(fill.table);
            const auto& rows = fill.full->tables[fill.table];
            const bool udp = kind == platform::TableKind::Udp4 || kind == platform::TableKind::Udp6;
            if (fill.row >= rows.size() || (udp && !manager_.ShowUdp())) {
                ++fill.table;
                fill.row = 0;
                continue;
            }
            fill.previous =
                manager_.MergeRow(ConnectionRowFrom(rows[fill.row], kind), fill.previous);
            ++fill.row;
            ++fill.done;
            ++added;
        }
        ClearRowCaches();
    }
    lastRefresh_ = std::time(nullptr);
    UpdateStatusBar();
    UpdateOwnerNote();
    UpdateShortConnectionsNote();
    emit Refreshed();
    // Steps of about 25 ms whatever the machine; the view lays out and paints the new rows
    // between them (on a long list that costs as much again), so a turn of the event loop
    // stays well under 100 ms.
    const double ms = std::max(1.0, static_cast<double>(took.nsecsElapsed()) / 1e6);
    // A quiet moment must not make the next step huge: it at most doubles.
    if (fill.fixedStep == 0) {
        const double factor = std::min(2.0, 25.0 / ms);
        fill.step = std::clamp(static_cast<size_t>(static_cast<double>(fill.step) * factor),
                               size_t{1000}, size_t{8000});
    }
    if (fill.table >= fill.full->tables.size()) {
        EndFirstFill();
        return;
    }
    if (!viewSuspended_) {
        emit NoteTextChanged(
            kFillNote,
            Tr(IDS_FILLING_LIST) + QStringLiteral(": %1 / %2").arg(fill.done).arg(fill.total),
            QString());
    }
    QTimer::singleShot(0, this, &CConnectPage::FillStep);
}

void CConnectPage::EndFirstFill() {
    fill_.reset();
    snapshotBusy_ = false;
    firstFilling_ = false;
    ruleSide_->Notifier().EndStarting();
    StartTimers();
    emit NoteTextChanged(kFillNote, QString(), QString());
    if (refreshAgain_) {
        refreshAgain_ = false;
        StartBackgroundRefresh();
    }
}

void CConnectPage::MergeSnapshot(const platform::TableSnapshot& snapshot) {
    // A refresh never moves what the user reads: the first visible row and the horizontal
    // scroll stay where they were, whatever rows come and go above.
    const CExtReportCtrl::ViewPlace place = list_->TakeViewPlace();
    {
        ReportListModel::Batch batch(*model_);
        size_t rows = 0;
        for (const auto& table : snapshot.tables) {
            rows += table.size();
        }
        model_->Reserve(rows);
        manager_.Merge(snapshot);
        ClearRowCaches();
    }
    if (!viewSuspended_) {
        list_->RestoreViewPlace(place);
    }
    ShowTrafficChanges();
    ++mergeCount_;
    lastRefresh_ = std::time(nullptr);
    UpdateStatusBar();
    if (!filterText_.isEmpty()) {
        UpdateFilterPane();
    }
    UpdateOwnerNote();
    UpdateShortConnectionsNote();
    emit Refreshed();
}

void CConnectPage::ShowTrafficChanges() {
    // Only the rows whose traffic changed are announced, so the cost follows the traffic,
    // not the length of the list. A rate above 0 is among them, so the busiest of them is
    // the busiest row.
    changedRows_.clear();
    TopRates top;
    for (const ConnectionEntry* changed : manager_.TrafficChanged()) {
        // The address is only compared: a row found for it holds the live entry.
        const ReportListModel::Row* row = model_->Find(changed);
        if (row == nullptr) {
            continue;
        }
        changedRows_.push_back(row);
        top.Take(EntryOf(*row).traffic);
    }
    topRates_ = top;
    model_->ComputedCellsChanged(changedRows_);
}

void CConnectPage::TopRates::Take(const ConnectionTraffic& traffic) {
    if (traffic.RatesKnown()) {
        send = std::max(send, traffic.sendRate);
        receive = std::max(receive, traffic.receiveRate);
    }
}

bool CConnectPage::RescaleRateBars() {
    TopRates top;
    for (int i = 0; i < model_->RowCount(); ++i) {
        top.Take(EntryOf(*model_->RowAt(i)).traffic);
    }
    const bool changed = top != topRates_;
    topRates_ = top;
    return changed;
}

QString CConnectPage::TrafficCell(const ConnectionEntry& entry, int column) {
    return QString::fromStdString(TrafficColumnText(entry.traffic, TrafficOf(column)));
}

void CConnectPage::OnEntryAdded(ConnectionEntry& entry) {
    if (entry.status == ConnectionEntry::kNew) {
        NoticeNewProcess(entry);
    }
    const bool hidden = entry.HasMark(ConnectionEntry::kMarkHidden);
    if (viewSuspended_) {
        TrackInView(entry, true);
        return;
    }
    SetInView(entry, !hidden);
    if (hidden) {
        return;
    }
    InsertRow(entry, true);
}

// The filter's walk over the entries in view: a row that is there stays as it is (its
// texts are current) unless the new filter text leaves it out; a row the filter kept out
// comes back after its predecessor's row when it passes.
void CConnectPage::FilterEntry(ConnectionEntry& entry) {
    if (ReportListModel::Row* row = model_->Find(&entry)) {
        if (!PassesFilter(row, entry)) {
            model_->Remove(row);
        }
        return;
    }
    // A longer text lets through no row that the shorter one kept out.
    if (narrowing_) {
        return;
    }
    // The row's texts are tried before a row is made for them.
    FillRow(scratchRow_.get(), entry);
    if (PassesFilter(scratchRow_.get(), entry)) {
        InsertRow(entry, false);
    }
}

ReportListModel::Row* CConnectPage::InsertRow(ConnectionEntry& entry, bool announced) {
    // A row a rule hid comes back as it was kept, texts and all.
    ReportListModel::Row* row = model_->Unpark(entry.Predecessor(), &entry, ParkTag(entry));
    const bool kept = row != nullptr;
    if (!kept) {
        row = model_->InsertAfter(entry.Predecessor(), &entry);
    }
    // Only a new connection's first row starts its highlight: a row brought back by the
    // filter shows what is left of it.
    if (announced && entry.status == ConnectionEntry::kNew) {
        BeginHighlight(entry);
    }
    ApplyRowStyle(row, entry);
    if (!kept) {
        FillRow(row, entry);
    }
    if (!PassesFilter(row, entry)) {
        model_->Remove(row);
        return nullptr;
    }
    return row;
}

void CConnectPage::ApplyRowStyle(ReportListModel::Row* row, const ConnectionEntry& entry) {
    QColor background;
    QColor text;
    bool bold = false;
    if (entry.status == ConnectionEntry::kNew && entry.highlight > 0) {
        background = ThemeManager::Effective(ThemeManager::ListColor::NewRow);
    } else if (entry.status == ConnectionEntry::kClosed) {
        background = ThemeManager::Effective(ThemeManager::ListColor::ClosedRow);
    }
    if (entry.styled) {
        if (entry.hasTextColor) {
            text = ToQColor(entry.textColor);
        }
        if (entry.hasBackColor) {
            background = ToQColor(entry.backColor);
        }
        bold = entry.bold;
    }
    model_->SetBackground(row, background);
    model_->SetTextColor(row, text);
    model_->SetBold(row, bold);
}

void CConnectPage::FillRow(ReportListModel::Row* row, const ConnectionEntry& entry) {
    const VistrelSettings& v = Settings().vistrel;
    const bool tcp = entry.IsTcp();
    const bool convert = v.convertPort.Get() != 0;
    // A closed connection (state 0) keeps its remote end; only a closed listener has none.
    const bool noRemote = entry.state == kListen ||
                          (entry.state == 0 && entry.remotePort == 0 && entry.remoteAddr.IsAny());
    if (manager_.OwnerPidsAvailable()) {
        // A socket without a known owner has no executable to show.
        static const std::string noPath;
        model_->SetIcon(row, kProcess,
                        entry.pid == platform::kUnknownPid
                            ? QIcon()
                            : ProcessIcon(entry.pid == 0 ? noPath : entry.processPath));
    }
    model_->SetText(row, kProtocol, SharedText(ProtocolText(entry.protocol)));
    model_->SetText(row, kLocalAddress, AddressCell(entry.localAddr));
    model_->SetText(row, kLocalPort, PortCell(entry.localPort, tcp, convert));
    if (noRemote) {
        const QString& na = SharedText(Text(IDS_NOT_AVAILABLE));
        model_->SetText(row, kRemoteHost, na);
        model_->SetText(row, kRemotePort, na);
    } else {
        const bool named = v.resolve.Get() != 0 && !entry.hostName.empty();
        model_->SetText(row, kRemoteHost,
                        named ? SharedText(entry.hostName) : AddressCell(entry.remoteAddr));
        model_->SetText(row, kRemotePort, PortCell(entry.remotePort, tcp, convert));
    }
    model_->SetText(row, kState, SharedText(StateText(entry.state)));
    model_->SetText(row, kProcess, SharedText(entry.processName));
    model_->SetText(row, kCountry, SharedText(entry.countryName));
    model_->SetIcon(row, kCountry, FlagIcon(entry.countryCode));
    // A socket whose owner cannot be seen carries no PID worth printing.
    model_->SetText(row, kPid,
                    entry.pid == platform::kUnknownPid ? SharedText(Text(IDS_NOT_AVAILABLE))
                                                       : PidCell(entry.pid));
    // The unit comes from the socket's control group, so it is there also where the owner
    // cannot be seen. Both names are outside input, already made display-safe; the list
    // shows them as plain text.
    model_->SetText(row, kUnit, UnitCell(entry.unit));
    model_->SetText(row, kOrganisation, SharedText(entry.org));
}

const QString& CConnectPage::UnitCell(uint32_t unit) {
    return unitTexts_.Get(unit, CellHash(unit),
                          [unit] { return Utf8(CgroupUnitTable::Instance().Get(unit).Text()); });
}

void CConnectPage::RefreshProcessIcons() {
    processIcons_.clear();
    model_->DropAllParked();  // their icons are out of date
    ReportListModel::Batch batch(*model_);
    for (int i = 0; i < model_->RowCount(); ++i) {
        ReportListModel::Row* row = model_->RowAt(i);
        FillRow(row, EntryOf(*row));
    }
    ClearRowCaches();
}

const QString& CConnectPage::SharedText(std::string_view text) {
    return sharedTexts_.Get(text, CellHash(text), [text] {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    });
}

const QString& CConnectPage::AddressCell(const IpAddress& address) {
    return addressTexts_.Get(address, CellHash(address),
                             [&address] { return Utf8(AddressText(address)); });
}

const QString& CConnectPage::PortCell(uint16_t portNet, bool tcp, bool convert) {
    const uint32_t key = portNet | (tcp ? 1u << 16 : 0u) | (convert ? 1u << 17 : 0u);
    return portTexts_.Get(key, CellHash(key),
                          [&] { return Utf8(PortText(portNet, tcp, convert)); });
}

const QString& CConnectPage::PidCell(uint32_t pid) {
    return pidTexts_.Get(pid, CellHash(pid), [pid] { return Utf8(PidText(pid)); });
}

const QIcon& CConnectPage::ProcessIcon(const std::string& path) {
    auto it = processIcons_.find(path);
    if (it == processIcons_.end()) {
        it = processIcons_.emplace(path, iconCache_.Icon(Utf8(path))).first;
    }
    return it->second;
}

const QIcon& CConnectPage::FlagIcon(const std::string& countryCode) {
    auto it = flagIcons_.find(countryCode);
    if (it == flagIcons_.end()) {
        it = flagIcons_.emplace(countryCode, flagCache_.FlagIcon(Utf8(countryCode))).first;
    }
    return it->second;
}

void CConnectPage::ClearRowCaches() {
    sharedTexts_.Clear();
    addressTexts_.Clear();
    portTexts_.Clear();
    pidTexts_.Clear();
    unitTexts_.Clear();
    processIcons_.clear();
    flagIcons_.clear();
}

bool CConnectPage::PassesFilter(const ReportListModel::Row* row,
                                const ConnectionEntry& entry) const {
    if (filterText_.isEmpty()) {
        return true;
    }
    // The connections a rule's summary notice counts, while its text stands in the box.
    if (!onlyEntries_.empty() && filterText_ == onlyText_) {
        return onlyEntries_.contains(entry.id);
    }
    auto matches = [this](const QString& text) {
        return text.contains(filterText_, Qt::CaseSensitive);
    };
    if (std::any_of(row->texts.begin(), row->texts.end(), matches)) {
        return true;
    }
    if (!filterMayBeTraffic_) {
        return false;
    }
    // The traffic cells as they are shown now.
    for (int column = kFirstTrafficColumn; column < kColumnCount; ++column) {
        if (matches(TrafficCell(entry, column))) {
            return true;
        }
    }
    return false;
}

void CConnectPage::OnEntryChanged(ConnectionEntry& entry) {
    if (viewSuspended_) {
        TrackInView(entry, true);
        return;
    }
    if (!entry.HasMark(ConnectionEntry::kMarkInView)) {
        model_->DropParked(&entry);  // its state text is out of date
    }
    const bool hidden = entry.HasMark(ConnectionEntry::kMarkHidden);
    if (entry.HasMark(ConnectionEntry::kMarkInView)) {
        ReportListModel::Row* row = model_->Find(&entry);
        if (hidden) {
            model_->Remove(row);
            SetInView(entry, false);
        } else if (row) {
            model_->SetText(row, kState, SharedText(StateText(entry.state)));
            ApplyRowStyle(row, entry);
        }
        return;
    }
    if (hidden) {
        return;
    }
    InsertRow(entry, true);
    SetInView(entry, true);
}

void CConnectPage::OnEntryClosed(ConnectionEntry& entry) {
    if (viewSuspended_) {
        TrackInView(entry, true);
        BeginHighlight(entry);
        return;
    }
    if (!entry.HasMark(ConnectionEntry::kMarkInView)) {
        model_->DropParked(&entry);
    }
    const bool hidden = entry.HasMark(ConnectionEntry::kMarkHidden);
    if (!entry.HasMark(ConnectionEntry::kMarkInView) && !hidden) {
        InsertRow(entry, true);
        SetInView(entry, true);
    }
    if (ReportListModel::Row* row = model_->Find(&entry)) {
        ApplyRowStyle(row, entry);
        model_->SetText(row, kState, SharedText(StateText(0)));
    }
    BeginHighlight(entry);
}

void CConnectPage::OnEntryNamed(ConnectionEntry& entry) {
    if (viewSuspended_) {
        TrackInView(entry, false);
        return;
    }
    ReportListModel::Row* row = model_->Find(&entry);
    if (!row) {
        model_->DropParked(&entry);  // parked with the address for a name
        // Kept out by a rule until now: the name may have let it back.
        if (!entry.HasMark(ConnectionEntry::kMarkHidden) &&
            !entry.HasMark(ConnectionEntry::kMarkInView)) {
            SetInView(entry, true);
            InsertRow(entry, false);
        }
        return;
    }
    if (entry.HasMark(ConnectionEntry::kMarkHidden)) {
        model_->Remove(row);
        SetInView(entry, false);
    } else {
        model_->SetText(row, kRemoteHost, Utf8(entry.hostName));
        ApplyRowStyle(row, entry);
    }
}

uint64_t CConnectPage::ParkTag(const ConnectionEntry& entry) {
    // Entry numbers are not reused: a row parked for an entry since deleted never
    // comes back for another at the same address.
    return static_cast<uint32_t>(entry.id);
}

// Every entry, the filtered-out ones too, is matched once by the pipeline; only rows whose
// hiding changed or that had or have a rule style are looked up. A row that a rule hides
// is parked with its texts, so that switching the rule off again brings it back without
// building it anew (InsertRow); whatever changes its texts meanwhile drops it.
void CConnectPage::OnEntryRematched(ConnectionEntry& entry) {
    if (viewSuspended_) {
        TrackInView(entry, false);
        return;
    }
    if (!rematching_) {
        rematching_ = std::make_unique<ReportListModel::Batch>(*model_);
    }
    const bool hidden = entry.HasMark(ConnectionEntry::kMarkHidden);
    const bool wasInView = entry.HasMark(ConnectionEntry::kMarkInView);
    const bool restyle = entry.HasMark(ConnectionEntry::kMarkUnstyled) || entry.styled;
    if (!hidden && wasInView) {
        // The rule style goes or comes; a new or closed row keeps its colour.
        if (restyle) {
            if (ReportListModel::Row* row = model_->Find(&entry)) {
                ApplyRowStyle(row, entry);
            }
        }
    } else if (hidden && wasInView) {
        SetInView(entry, false);
        model_->Park(model_->Find(&entry), ParkTag(entry));
    } else if (!hidden && !wasInView) {
        // Hidden until now: back after its predecessor, if the filter lets it.
        SetInView(entry, true);
        InsertRow(entry, false);
    }
}

void CConnectPage::OnRulesApplied() {
    ClearRowCaches();
    rematching_.reset();  // the batch of the rows changed above ends here
    UpdateStatusBar();    // the number of rules may have changed
}

// One pass over the entries for every address resolved since the last pass.
void CConnectPage::ApplyResolvedNames() {
    ReportListModel::Batch batch(*model_);
    pipeline_.ApplyResolvedNames();
}

void CConnectPage::HighlightTick() {
    {
        ReportListModel::Batch batch(*model_);
        manager_.AgeHighlights(1000);
        // Only the entries whose highlight ended are walked. Every entry ages, also one
        // the filter keeps out of the list: when it comes back it is no longer new.
        manager_.ForEachSettled([this](ConnectionEntry& entry) {
            if (entry.status == ConnectionEntry::kNew) {
                entry.status = ConnectionEntry::kNormal;
                if (ReportListModel::Row* row = viewSuspended_ ? nullptr : model_->Find(&entry)) {
                    ApplyRowStyle(row, entry);
                }
            } else if (entry.status == ConnectionEntry::kClosed) {
                if (!viewSuspended_) {
                    model_->Remove(model_->Find(&entry));
                    model_->DropParked(&entry);  // purged below
                }
                SetInView(entry, false);
            }
        });
    }
    manager_.PurgeClosed();
}

void CConnectPage::SetFilterText(const QString& text) {
    if (viewSuspended_) {
        filterText_ = text;  // the rows are rebuilt with it when the window shows
        filterMayBeTraffic_ = MayOccurInTrafficText(text.toStdString());
        return;
    }
    narrowing_ = !filterText_.isEmpty() && text.contains(filterText_, Qt::CaseSensitive);
    filterText_ = text;
    // Most filter texts cannot be in a traffic cell: those cells are not made for them.
    filterMayBeTraffic_ = MayOccurInTrafficText(text.toStdString());
    if (!scratchRow_) {
        scratchRow_ = model_->NewDetachedRow();
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Every entry in view is walked again: rows that no longer pass go, rows that
        // pass and were left out come back after their predecessors' rows.
        ReportListModel::Batch batch(*model_);
        std::lock_guard<std::recursive_mutex> lock(manager_.ListLock());
        manager_.ForEachEntry([this](ConnectionEntry& entry) {
            if (entry.HasMark(ConnectionEntry::kMarkInView)) {
                FilterEntry(entry);
            }
        });
        ClearRowCaches();
    }
    // Rows that came back went after their predecessors: the list's order is restored.
    if (sortColumn_ >= 0) {
        Sort(sortColumn_, sortAscending_);
    }
    // The busiest row may have left the list or come back: the bars follow at once.
    if (RescaleRateBars()) {
        model_->AllComputedCellsChanged();
    }
    QGuiApplication::restoreOverrideCursor();
    narrowing_ = false;
    UpdateFilterPane();
}

void CConnectPage::Sort(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    if (viewSuspended_) {
        return;  // sorted when the rows are rebuilt
    }
    list_->ShowSortIndicator(column, ascending);
    if (column == kPid) {
        // By number; rows without a known owner last in either direction.
        model_->Sort([ascending](const ReportListModel::Row& a, const ReportListModel::Row& b) {
            const uint32_t x = EntryOf(a).pid;
            const uint32_t y = EntryOf(b).pid;
            if ((x == platform::kUnknownPid) != (y == platform::kUnknownPid)) {
                return y == platform::kUnknownPid;
            }
            return ascending ? x < y : x > y;
        });
        return;
    }
    if (column == kProcess || column == kCountry || column == kUnit || column == kOrganisation) {
        // The rows hold these texts already: the country name compares by character codes,
        // the names of processes, units and organisations without regard to case.
        const Qt::CaseSensitivity cs = column == kCountry ? Qt::CaseSensitive : Qt::CaseInsensitive;
        model_->Sort(
            [column, ascending, cs](const ReportListModel::Row& a, const ReportListModel::Row& b) {
                const auto i = static_cast<size_t>(column);
                const int c = QString::compare(a.texts[i], b.texts[i], cs);
                return ascending ? c < 0 : c > 0;
            });
        return;
    }
    model_->SortByKey(
        [column](const ReportListModel::Row& row) { return NumericKey(EntryOf(row), column); },
        ascending);
}

void CConnectPage::OnOptionsChanged() {
    StartTimers();
    VistrelSettings& v = Settings().vistrel;
    const bool showUdp = v.showUdp.Get() != 0;
    manager_.SetShowUdp(showUdp);
    if (v.showUdp.Changed() || v.convertPort.Changed() || v.resolve.Changed()) {
        model_->DropAllParked();  // made with the old settings
        {
            ReportListModel::Batch batch(*model_);
            std::vector<ReportListModel::Row*> rows;
            for (int i = 0; i < model_->RowCount(); ++i) {
                rows.push_back(model_->RowAt(i));
            }
            for (ReportListModel::Row* row : rows) {
                auto* entry = const_cast<ConnectionEntry*>(&EntryOf(*row));
                if (entry->IsTcp() || showUdp) {
                    FillRow(row, *entry);
                }
            }
            if (!showUdp) {
                // Also the entries the filter keeps out of the list: nothing would
                // age or purge them while UDP is off.
                manager_.ForEachEntry([this](ConnectionEntry& entry) {
                    if (!entry.IsTcp()) {
                        model_->Remove(model_->Find(&entry));
                        model_->DropParked(&entry);
                        SetInView(entry, false);
                        manager_.RemoveEntry(&entry);
                    }
                });
            }
        }
        RequestRefresh();
        v.showUdp.ClearChanged();
        v.convertPort.ClearChanged();
        v.resolve.ClearChanged();
    }
    ApplyGridColors();
    UpdateStatusBar();
}

void CConnectPage::ApplyGridColors() {
    const ThemeManager::GridColors grid = ThemeManager::Grid();
    model_->SetGridColors(grid.use, grid.first, grid.second);
}

void CConnectPage::UpdateStatusBar() {
    if (viewSuspended_) {
        return;  // brought up to date when the window shows
    }
    const VistrelSettings& v = Settings().vistrel;
    auto onOff = [](int value) { return Tr(value != 0 ? IDS_STATUS_ON : IDS_STATUS_OFF); };
    emit PaneTextChanged(0, Tr(IDS_PROTO_TCP) + QStringLiteral(": %1").arg(manager_.TcpCount()));
    emit PaneTextChanged(1, Tr(IDS_PROTO_UDP) + QStringLiteral(": %1").arg(manager_.UdpCount()));
    emit PaneTextChanged(2,
                         Tr(IDS_STATUS_RULES) + QStringLiteral(": %1").arg(manager_.RuleCount()));
    emit PaneTextChanged(
        3, Tr(IDS_STATUS_AUTO_REFRESH) + QStringLiteral(": ") + onOff(v.autoRefresh.Get()));
    emit PaneTextChanged(4, Tr(IDS_STATUS_LOGGING) + QStringLiteral(": ") + onOff(v.logging.Get()));
    const QString time =
        lastRefresh_ == 0
            ? QString()
            : QDateTime::fromSecsSinceEpoch(lastRefresh_).toString(QStringLiteral("HH:mm:ss"));
    emit PaneTextChanged(5, Tr(IDS_STATUS_LAST_REFRESH) + QStringLiteral(": ") + time);
}

void CConnectPage::UpdateFilterPane() {
    if (viewSuspended_) {
        return;
    }
    if (filterText_.isEmpty()) {
        emit NoteTextChanged(kFilterNote, QString(), QString());
        return;
    }
    emit NoteTextChanged(
        kFilterNote,
        Tr(IDS_FILTER_SHOWN) + QStringLiteral(": %1 / %2").arg(model_->RowCount()).arg(inView_),
        QString());
}

void CConnectPage::SetInView(ConnectionEntry& entry, bool inView) {
    if (entry.HasMark(ConnectionEntry::kMarkInView) == inView) {
        return;
    }
    entry.SetMark(ConnectionEntry::kMarkInView, inView);
    inView_ = inView ? inView_ + 1 : inView_ - 1;
}

void CConnectPage::BeginHighlight(ConnectionEntry& entry) {
    manager_.StartHighlight(entry,
                            static_cast<uint32_t>(std::max(0, Settings().vistrel.highlight.Get())));
}

void CConnectPage::TrackInView(ConnectionEntry& entry, bool announced) {
    const bool hidden = entry.HasMark(ConnectionEntry::kMarkHidden);
    const bool wasInView = entry.HasMark(ConnectionEntry::kMarkInView);
    SetInView(entry, !hidden);
    if (announced && !hidden && !wasInView && entry.status == ConnectionEntry::kNew) {
        BeginHighlight(entry);
    }
}

void CConnectPage::FollowWindowState() {
    const QWidget* top = window();
    const bool away = !top->isVisible() || top->isMinimized();
    if (away && !viewSuspended_) {
        SuspendView();
    } else if (!away && viewSuspended_) {
        ResumeView();
    }
}

void CConnectPage::SuspendView() {
    const ConnectionEntry* selected = SelectedEntry();
    suspendedSelection_ = selected;
    suspendedSelectionId_ = selected ? selected->id : -1;
    viewSuspended_ = true;
    // Rows would outlive the entries purged meanwhile; the memory goes back too.
    model_->Clear();
}

void CConnectPage::ResumeView() {
    viewSuspended_ = false;
    {
        ReportListModel::Batch batch(*model_);
        model_->Clear();
        model_->Reserve(inView_);
        manager_.ForEachEntry([this](ConnectionEntry& entry) {
            if (entry.HasMark(ConnectionEntry::kMarkInView)) {
                InsertRow(entry, false);
            }
        });
        ClearRowCaches();
    }
    RescaleRateBars();  // rows made anew ask for their bars when drawn
    if (sortColumn_ >= 0) {
        Sort(sortColumn_, sortAscending_);
    }
    if (suspendedSelection_ && manager_.Holds(suspendedSelection_) &&
        suspendedSelection_->id == suspendedSelectionId_) {
        if (const ReportListModel::Row* row = model_->Find(suspendedSelection_)) {
            list_->SetSelectionMark(model_->RowIndex(row));
        }
    }
    suspendedSelection_ = nullptr;
    UpdateStatusBar();
    UpdateFilterPane();
    UpdateOwnerNote();
    UpdateShortConnectionsNote();
}

void CConnectPage::UpdateShortConnectionsNote() {
    if (viewSuspended_ || shortNoteShown_ || manager_.SeesShortConnections()) {
        return;
    }
    shortNoteShown_ = true;
    emit NoteTextChanged(kShortConnectionsNote, Tr(IDS_SHORT_CONN_NOTE), Tr(IDS_SHORT_CONN_TIP));
}

void CConnectPage::UpdateOwnerNote() {
    if (viewSuspended_) {
        return;
    }
    // Said once: the rights do not change while the program runs.
    if (ownerNoteShown_ || !manager_.OwnerPidsAvailable() ||
        platform::HasRight(platform::Right::SeeAllOwners)) {
        return;
    }
    ownerNoteShown_ = true;
    emit NoteTextChanged(kOwnerNote, Tr(IDS_OWNERS_HIDDEN), Tr(IDS_OWNERS_HINT));
}

void CConnectPage::ToggleAutoRefresh() {
    VistrelSettings& v = Settings().vistrel;
    v.autoRefresh.Set(v.autoRefresh.Get() != 0 ? 0 : 1);
    StartTimers();
    UpdateStatusBar();
}

void CConnectPage::ToggleLogging() {
    VistrelSettings& v = Settings().vistrel;
    v.logging.Set(v.logging.Get() != 0 ? 0 : 1);
    UpdateStatusBar();
}

void CConnectPage::ToggleProperties() {
    VistrelSettings& v = Settings().vistrel;
    v.showProperty.Set(v.showProperty.Get() != 0 ? 0 : 1);
    ShowPropertyBar(v.showProperty.Get() != 0);
}

void CConnectPage::ShowPropertyBar(bool show) {
    splitter_->ShowSinglePane(show ? -1 : 0);
    // A pane that was hidden since the start has no height of its own yet.
    if (show && splitterPlaced_ && splitter_->sizes().value(1) < propertyBar_->minimumHeight()) {
        ApplySplitterPosition();
    }
}

bool CConnectPage::PropertyBarShown() const {
    return splitter_->SinglePane() < 0;
}

void CConnectPage::resizeEvent(QResizeEvent* event) {
    CPageBase::resizeEvent(event);
    if (!splitterPlaced_ && event->size().height() > 0 && isVisible()) {
        splitterPlaced_ = true;
        ApplySplitterPosition();
    }
}

void CConnectPage::ApplySplitterPosition() {
    IntSetting& position = Settings().vistrel.splitterPos;
    const int available = height() - filter_->height() - 6;
    if (position.Get() == 0) {
        // The list gets most of the page: the pane as high as its pages ask, up to 30 % of
        // the page, at least its minimum. A height the user drags is kept.
        const int pane =
            std::max(propertyBar_->minimumHeight(),
                     std::min(propertyBar_->sizeHint().height(), available * 30 / 100));
        position.Set(static_cast<int32_t>(available - splitter_->handleWidth() - pane));
    }
    // A position stored from a larger (maximized) window or while the pane was hidden
    // would leave the pane no room: it keeps at least its minimum, the list a few rows.
    const int paneRoom = available - splitter_->handleWidth() - propertyBar_->minimumHeight();
    const int listMinimum = 3 * list_->RowHeight();
    splitter_->SetFirstPaneSize(std::max(std::min(position.Get(), paneRoom), listMinimum));
}

void CConnectPage::SaveState() {
    IntSetting& position = Settings().vistrel.splitterPos;
    // While the pane is hidden the list fills everything: that is no position.
    if (splitterPlaced_ && PropertyBarShown() && list_->height() != position.Get()) {
        position.Set(list_->height());
    }
    Settings().SaveVistrel();
    Settings().SaveColumnState(ColumnList::Connections, list_->ColumnWidths(),
                               list_->ColumnOrder());
    std::vector<int32_t> hidden(kColumnCount, 0);
    for (int32_t column : list_->HiddenColumns()) {
        // A locked column is hidden by the program, not by the user.
        hidden[static_cast<size_t>(column)] = list_->IsColumnLocked(column) ? 0 : 1;
    }
    Settings().SaveColumnValues("Vistrel", kHiddenColumnsKey, hidden);
}

void CConnectPage::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The Menu key: at the selected row, else at the list's top left corner.
        const int mark = list_->SelectionMark();
        const QRect rect = mark >= 0 ? list_->visualRect(model_->index(mark, 0)) : QRect();
        at = list_->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0));
    }
    contextMenu_->popup(at);
}

void CConnectPage::showEvent(QShowEvent* event) {
    CPageBase::showEvent(event);
    // The top-level's hiding and minimizing reach the page through it.
    if (QWidget* top = window(); top != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = top;
        if (top != this) {
            top->installEventFilter(this);
        }
    }
    FollowWindowState();
}

void CConnectPage::hideEvent(QHideEvent* event) {
    CPageBase::hideEvent(event);
    if (window() == this) {
        FollowWindowState();
    }
}

void CConnectPage::changeEvent(QEvent* event) {
    CPageBase::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && window() == this) {
        FollowWindowState();
    }
}

bool CConnectPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && watchedWindow_ != this &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Show ||
         event->type() == QEvent::WindowStateChange)) {
        FollowWindowState();
    }
    if (watched == filter_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !filter_->text().isEmpty()) {
        filter_->clear();
        return true;
    }
    return CPageBase::eventFilter(watched, event);
}

void CConnectPage::NoticeNewProcess(const ConnectionEntry& entry) {
    if (entry.pid == platform::kUnknownPid || entry.pid == 0) {
        return;
    }
    const std::string& key = entry.processPath.empty() ? entry.processName : entry.processPath;
    if (key.empty() || seenProcesses_.size() >= kMaxSeenProcesses) {
        return;
    }
    // The processes of the first fill were there before the program looked.
    if (seenProcesses_.insert(key).second && !firstFilling_ &&
        Settings().general.notifyNewProcess.Get() != 0) {
        ruleSide_->ShowNotice(entry, Text(IDS_NOTIFY_NEW_PROCESS));
    }
}

void CConnectPage::ActOnNotice(int action, const ConnectionEntry& noticed, uint noticeId) {
    // The connection the notice was about, if it is still the same one and still open.
    ConnectionEntry* live = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(manager_.ListLock());
        live = manager_.Find(noticed.protocol, EndpointKey::Of(noticed));
        if (live != nullptr && (live->id != noticed.id ||
                                live->status == ConnectionEntry::kClosed || live->state == 0)) {
            live = nullptr;
        }
    }
    switch (action) {
        case DesktopNotifier::kShowConnection:
            emit RaiseRequested();
            if (live != nullptr) {
                if (ReportListModel::Row* row = model_->Find(live)) {
                    const int index = model_->RowIndex(row);
                    list_->SetSelectionMark(index);
                    list_->scrollTo(list_->currentIndex());
                }
            }
            return;
        case DesktopNotifier::kCloseConnection:
            if (live == nullptr) {
                // Plainly said where it was asked, and in the status bar.
                ruleSide_->Notifier().Answer(noticeId, Tr(IDS_NOTIFY_ALREADY_CLOSED));
                emit StatusMessage(Tr(IDS_NOTIFY_ALREADY_CLOSED), 10000);
                return;
            }
            control_->Close(*live);
            return;
        case DesktopNotifier::kEndProcess:
            // The start time guards against a PID that names another process by now.
            control_->Terminate(noticed.pid, noticed.processStartTime);
            return;
        default:
            return;
    }
}

void CConnectPage::ShowOnly(const QString& rule, const std::vector<int32_t>& entryIds) {
    emit RaiseRequested();
    onlyEntries_ = std::unordered_set<int32_t>(entryIds.begin(), entryIds.end());
    // The box says what the list shows; any edit of it filters as usual again.
    onlyText_ = QStringLiteral("rule: %1").arg(rule);
    filter_->setText(onlyText_);
}

ConnectionEntry* CConnectPage::SelectedEntry() const {
    const int mark = list_->SelectionMark();
    if (mark < 0 || mark >= model_->RowCount()) {
        return nullptr;
    }
    return const_cast<ConnectionEntry*>(&EntryOf(*model_->RowAt(mark)));
}

bool CConnectPage::CanCloseSelected() const {
    const ConnectionEntry* entry = SelectedEntry();
    return entry && IsClosable(*entry);
}

bool CConnectPage::CanTerminateSelected() const {
    // A closed row's PID may belong to another process by now; a row without a known
    // owner names none.
    const ConnectionEntry* entry = SelectedEntry();
    return entry && manager_.OwnerPidsAvailable() && entry->status != ConnectionEntry::kClosed &&
           entry->pid != platform::kUnknownPid && entry->pid != 0;
}

void CConnectPage::CopyFromList(int column) {
    CopyListRow(list_, column);
}

void CConnectPage::CloseSelected() {
    // The command may come from the tool bar or a key while the row has just closed or
    // turned into a listener's row: only an open connection is ever passed on.
    if (const ConnectionEntry* entry = SelectedEntry()) {
        if (IsClosable(*entry)) {
            control_->Close(*entry);
        } else {
            emit StatusMessage(Tr(IDS_NOTIFY_ALREADY_CLOSED), 10000);
        }
    }
}

void CConnectPage::AddSelectedToRules() {
    if (const ConnectionEntry* entry = SelectedEntry()) {
        emit AddToRulesRequested(ConnectionEntry(*entry));
    }
}

void CConnectPage::HideSelected() {
    if (const ConnectionEntry* entry = SelectedEntry()) {
        emit HideRequested(ConnectionEntry(*entry));
    }
}

void CConnectPage::TerminateSelected() {
    if (CanTerminateSelected()) {
        const ConnectionEntry* entry = SelectedEntry();
        control_->Terminate(entry->pid, entry->processStartTime);
    }
}
