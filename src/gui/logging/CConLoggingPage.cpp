/*
 * Shows the connection log: a tree of month folders and day files on one side, and a list of log
 * rows on the other that is fed from two sources. A worker thread reads a chosen file in batches
 * and posts each batch, tagged with a generation number, to OnLoadedBatch. Live records arrive
 * from the log writer on the writer's thread in OnRecordsWritten; they are queued under
 * waitingLock_ and taken over on the GUI thread by ApplyWaitingRecords. While a file is loading,
 * live rows for the displayed day wait in liveDuringLoad_ and are added after the file's last
 * batch. BringTreeUpToDate grows the tree as records reach new days, and Start has to run after
 * construction to load the column state and fill the tree.
 */
#include "gui/logging/CConLoggingPage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "core/app/CQuorException.h"
#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/LogFileReader.h"
#include "core/logging/LogTime.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/ConfirmQuestion.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/ThemeManager.h"
#include "gui/logging/LogListModel.h"
#include "gui/shell/ShellOpen.h"

namespace fs = std::filesystem;

namespace {

// The label on the trace lines that Start writes.
constexpr const char* kTraceLocation = "CConLoggingPage::OnInitDialog";
constexpr int kTreeRowHeight = 20;
constexpr int kTreeWidth = 170;
// The first rows of a file show at once; later batches are larger.
constexpr size_t kFirstBatch = 500;
constexpr size_t kBatch = 20000;
// The connection state that LiveRow treats as listening; such an entry has no remote end, so its
// remote host and port are shown as not available.
constexpr int kListening = 2;

// width is in pixels at the small font the list was laid out for; the constructor scales it up for
// wider fonts.
struct ColumnSpec {
    int textId;
    int width;
    Qt::Alignment alignment;
};
// One entry per column, in the order of the column index constants such as kTime and kState, which
// index into this table.
constexpr ColumnSpec kColumns[CConLoggingPage::kColumnCount] = {
    {IDS_COL_TIME, 50, Qt::AlignLeft},        {IDS_COL_EVENT, 70, Qt::AlignLeft},
    {IDS_COL_PROTOCOL, 40, Qt::AlignLeft},    {IDS_COL_LOCAL_ADDRESS, 105, Qt::AlignLeft},
    {IDS_COL_LOCAL_PORT, 70, Qt::AlignLeft},  {IDS_COL_REMOTE_HOST, 105, Qt::AlignLeft},
    {IDS_COL_REMOTE_PORT, 70, Qt::AlignLeft}, {IDS_COL_STATE, 90, Qt::AlignHCenter},
    {IDS_COL_PROCESS, 100, Qt::AlignLeft},    {IDS_COL_COUNTRY, 100, Qt::AlignLeft},
};

// The length is passed explicitly, so a NUL byte inside the string does not cut the text short.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Packs a date as year*10000 + month*100 + day, with tm_year counted from 1900 and tm_mon from 0,
// so comparing two keys as plain integers gives calendar order.
int DateKey(const std::tm& t) {
    return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

// Returns the index counted from 0, or -1 when no month matches. The comparison is case-sensitive,
// and an abbreviated name must equal the first three letters exactly.
int MonthIndex(std::string_view name, bool abbreviated) {
    static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
    for (int i = 0; i < 12; ++i) {
        const std::string_view month(kMonths[i]);
        if (abbreviated ? name == month.substr(0, 3) : name == month) {
            return i;
        }
    }
    return -1;
}

// Month folders and day files in date order; other names after them, by name.
std::tuple<int, int, std::string> MonthSortKey(const std::string& name) {
    // The first dash must be at index 4, the four characters before it must all be digits, and
    // everything after the dash must be an exact full month name.
    const size_t dash = name.find('-');
    if (dash == 4) {
        const int month = MonthIndex(std::string_view(name).substr(5), false);
        if (month >= 0 && std::all_of(name.begin(), name.begin() + 4, ::isdigit)) {
            // The key is the four digits times 100 plus the month index, and group 0 sorts before
            // group 1. The name is the last element, so it only breaks ties between equal keys.
            return {0, std::stoi(name.substr(0, 4)) * 100 + month, name};
        }
    }
    return {1, 0, name};
}

std::tuple<int, int, std::string> DaySortKey(const std::string& name) {
    // "Mar-05-09.csv"
    if (name.size() == 13 && name[3] == '-' && name[6] == '-' && name.substr(9) == ".csv" &&
        ::isdigit(name[4]) && ::isdigit(name[5]) && ::isdigit(name[7]) && ::isdigit(name[8])) {
        const int month = MonthIndex(std::string_view(name).substr(0, 3), true);
        if (month >= 0) {
            // For the example above, the month index is 2, so the key is 9*10000 + 2*100 + 5 =
            // 90205: the digits at 7 weigh most, then the month, then the digits at 4.
            return {
                0,
                std::stoi(name.substr(7, 2)) * 10000 + month * 100 + std::stoi(name.substr(4, 2)),
                name};
        }
    }
    return {1, 0, name};
}

// Accepts null because the displayed and current node pointers are often still null.
void SetBold(QTreeWidgetItem* item, bool bold) {
    if (item) {
        QFont font = item->font(0);
        font.setBold(bold);
        item->setFont(0, font);
    }
}

// Every node gets the same height, which matches setUniformRowHeights on the tree.
QTreeWidgetItem* NewNode(const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setSizeHint(0, QSize(0, kTreeRowHeight));
    return item;
}

}  // namespace

// The writer's options and folder are copied once here. Paths later in this file are built by
// appending names straight onto folder_, with no separator added between them.
CConLoggingPage::CConLoggingPage(ConnectionLog& log, QWidget* parent, bool ownerPids)
    : CPageBase(parent),
      log_(log),
      options_(log.Writer().OptionsInUse()),
      ownerPids_(ownerPids),
      folder_(log.Writer().Folder()),
      splitter_(new QSplitter(Qt::Horizontal)),
      tree_(new QTreeWidget),
      model_(new LogListModel(this)),
      list_(new CExtReportCtrl),
      progress_(new QLabel),
      limitNote_(new QLabel) {
    // Every later conversion calls toLocal without checking it, so it must never be left empty.
    if (!options_.toLocal) {
        options_.toLocal = LocalTimeOf;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setObjectName(QStringLiteral("LogTree"));
    // A double click on a month node does nothing, because OpenSelected only opens nodes that have
    // a parent.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    progress_->setTextFormat(Qt::PlainText);
    progress_->hide();
    rightLayout->addWidget(progress_);
    rightLayout->addWidget(list_, 1);
    limitNote_->setObjectName(QStringLiteral("LogLimitNote"));
    limitNote_->setTextFormat(Qt::PlainText);
    limitNote_->hide();
    rightLayout->addWidget(limitNote_);
    list_->setObjectName(QStringLiteral("LogList"));
    // Rows the list lets go of to stay bounded: said under it.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &CConLoggingPage::UpdateLimitNote);
    // A reset also updates the note, so clearing the list hides it again.
    connect(model_, &QAbstractItemModel::modelReset, this, &CConLoggingPage::UpdateLimitNote);

    splitter_->addWidget(tree_);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kTreeWidth, IDS_UNUSED_600});
    splitter_->setChildrenCollapsible(false);

    // The widths are pixels at the small dialog font the list was designed for; with a
    // wider font they grow in proportion, and a default never cuts its header, a time or
    // the longest state short (stored widths, once there, are taken as they are).
    const QFontMetrics header = list_->horizontalHeader()->fontMetrics();
    const QFontMetrics cells = list_->fontMetrics();
    // The average character width is divided by 5 and never goes below 1: at 7 pixels the factor
    // is 1.4, and the 50-pixel time column becomes 70.
    const double scale = std::max(1.0, cells.averageCharWidth() / 5.0);
    // The sample text's width plus two average characters of padding.
    const auto fit = [&cells](const char* text) {
        return cells.horizontalAdvance(QString::fromLatin1(text)) + 2 * cells.averageCharWidth();
    };
    for (int i = 0; i < kColumnCount; ++i) {
        const ColumnSpec& c = kColumns[i];
        // Each column takes the larger of its scaled width and its translated header plus padding;
        // time and state may then be widened further for their longest values.
        int width =
            std::max(static_cast<int>(c.width * scale),
                     header.horizontalAdvance(Tr(c.textId)) + 2 * header.averageCharWidth());
        if (i == kTime) {
            width = std::max(width, fit("00:00:00"));
        } else if (i == kState) {
            width = std::max(width, fit("ESTABLISHED"));
        }
        model_->AddColumn(Tr(c.textId), width, c.alignment);
    }
    list_->setModel(model_);
    list_->SetRowHeight(16 + 4);
    for (int i = 0; i < kColumnCount; ++i) {
        // These are the defaults only: Start later applies the widths and order stored in the
        // settings over them.
        list_->horizontalHeader()->resizeSection(i, model_->ColumnAt(i).width);
    }
    BuildContextMenu();
    // From here on the writer calls OnRecordsWritten on its own thread, which is why the
    // constructor must be complete first.
    log_.Writer().SetSink(this);
    // Told on the writer's thread; said on this one.
    log_.Writer().SetTroubleHandler([page = QPointer<CConLoggingPage>(this)](bool failing,
                                                                             std::string why) {
        QMetaObject::invokeMethod(
            page,
            [page, failing, why = std::move(why)] {
                // DroppedCount is read when the call is delivered on this thread, not at the
                // moment the writer reported the trouble.
                emit page->LoggingTrouble(failing, Utf8(why), page->log_.Writer().DroppedCount());
            },
            Qt::QueuedConnection);
    });
}

// RowsSeen counts every row the model was given, including rows it later let go, so the note
// appears only when that count is larger than the rows it kept; the note's arguments are the rows
// kept, then the rows seen.
void CConLoggingPage::UpdateLimitNote() {
    const auto shown = static_cast<uint64_t>(model_->RowCount());
    const bool cut = model_->RowsSeen() > shown;
    limitNote_->setVisible(cut);
    if (cut) {
        limitNote_->setText(Tr(IDS_LOG_NEWEST_SHOWN).arg(shown).arg(model_->RowsSeen()));
    }
}

// Detaching comes first so no new writer call arrives; StopLoader then joins the thread, and
// EndLoad puts the cursor back. The state is saved only after Start, so the constructor's default
// widths never overwrite the stored ones.
CConLoggingPage::~CConLoggingPage() {
    // Once these return the writer calls the page no more; calls already posted to it go
    // with it.
    log_.Writer().SetSink(nullptr);
    log_.Writer().SetTroubleHandler(nullptr);
    StopLoader();
    EndLoad();
    if (started_) {
        SaveState();
    }
}

// Call this once, after construction. The stored widths and order have to be in place before the
// process column is shrunk, and the displayed file has to be set before records arrive, so that
// today's live rows reach the list.
void CConLoggingPage::Start() {
    TraceLog& trace = TraceLog::Instance();
    trace.Write(kTraceLocation, "# Prepare logger form");
    SettingsStore& settings = Settings();
    list_->ApplyColumnWidths(settings.LoadColumnWidths(ColumnList::Logger, kColumnCount));
    list_->ApplyColumnOrder(settings.LoadColumnOrder(ColumnList::Logger, kColumnCount));
    list_->FitHeaders();
    // Width 0 plus a lock keeps the column out of sight and stops the user from dragging it open
    // again.
    if (!ownerPids_) {
        list_->horizontalHeader()->resizeSection(kProcess, 0);
        list_->SetColumnLocked(kProcess, true);
    }
    ApplyGridColors();
    displayedFile_ = FromUtf8(DayFileName(options_.toLocal(std::time(nullptr))));
    FillTree();
    started_ = true;
    trace.Write(kTraceLocation, "# Done.");
}

void CConLoggingPage::SaveState() {
    Settings().SaveColumnState(ColumnList::Logger, list_->ColumnWidths(), list_->ColumnOrder());
}

void CConLoggingPage::ApplyGridColors() {
    const ThemeManager::GridColors grid = ThemeManager::Grid();
    model_->SetGridColors(grid.use, grid.first, grid.second);
}

// The column headers and the menu texts are translated again from the ids kept when they were
// made, so a change of language needs no rebuild.
void CConLoggingPage::ApplyTexts() {
    for (int i = 0; i < kColumnCount; ++i) {
        model_->SetHeaderText(i, Tr(kColumns[i].textId));
    }
    list_->FitHeaders();
    for (const auto& [command, action] : commands_) {
        action->setText(Tr(commandTexts_[command]));
    }
}

// Registers the action under its command in both maps; a second call with the same command
// replaces the earlier entries.
QAction* CConLoggingPage::AddCommand(QMenu* menu, int command, int textId) {
    auto* action = new QAction(Tr(textId), this);
    action->setData(command);
    menu->addAction(action);
    commands_[command] = action;
    commandTexts_[command] = textId;
    return action;
}

// Returns null for a command that was never added; the callers in this file ask only for commands
// that BuildContextMenu added.
QAction* CConLoggingPage::CommandAction(int command) const {
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second;
}

void CConLoggingPage::BuildContextMenu() {
    contextMenu_ = new QMenu(this);
    QAction* navigation = AddCommand(contextMenu_, kShowNavigation, IDS_CMD_SHOW_NAVIGATION);
    navigation->setCheckable(true);
    navigation->setChecked(true);
    connect(navigation, &QAction::triggered, this, [this] { ToggleNavigation(); });
    contextMenu_->addSeparator();
    connect(AddCommand(contextMenu_, kOpen, IDS_CMD_LOG_OPEN), &QAction::triggered, this,
            [this] { OpenSelected(); });
    connect(AddCommand(contextMenu_, kOpenFolder, IDS_CMD_LOG_OPEN_FOLDER), &QAction::triggered,
            this, [this] { OpenFolder(); });
    connect(AddCommand(contextMenu_, kDelete, IDS_CMD_LOG_DELETE), &QAction::triggered, this,
            [this] { DeleteSelected(); });
    contextMenu_->addSeparator();
    connect(AddCommand(contextMenu_, kClearScreen, IDS_CMD_LOG_CLEAR_SCREEN), &QAction::triggered,
            this, [this] { ClearScreen(); });
    contextMenu_->addSeparator();
    QAction* logging = AddCommand(contextMenu_, kEnableLogging, IDS_CMD_ENABLE_LOGGING);
    logging->setCheckable(true);
    connect(logging, &QAction::triggered, this, [this] { ToggleLogging(); });
    // The checks and enabled states are worked out again each time the menu opens, so they follow
    // the settings and the current tree selection: Open needs a day node, while Open Folder and
    // Delete take any node.
    connect(contextMenu_, &QMenu::aboutToShow, this, [this] {
        CommandAction(kEnableLogging)->setChecked(Settings().vistrel.logging.Get() != 0);
        CommandAction(kShowNavigation)->setChecked(NavigationShown());
        QTreeWidgetItem* selected = tree_->currentItem();
        CommandAction(kOpen)->setEnabled(selected && selected->parent());
        CommandAction(kOpenFolder)->setEnabled(selected != nullptr);
        CommandAction(kDelete)->setEnabled(selected != nullptr);
    });
}

void CConLoggingPage::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu_->popup(event->globalPos());
}

// ---- the writer's side -------------------------------------------------------------

void CConLoggingPage::OnRecordsWritten(LogBatch&& records) {
    // Runs on the writer's thread. The GUI thread is sent a call only when the queue was empty;
    // records that arrive before it drains simply join the queue, so at most one call is pending
    // at a time.
    bool ask = false;
    {
        std::lock_guard<std::mutex> guard(waitingLock_);
        ask = waiting_.empty() && waitingDropped_.empty();
        if (waiting_.empty()) {
            waiting_ = std::move(records);
        } else {
            waiting_.insert(waiting_.end(), std::make_move_iterator(records.begin()),
                            std::make_move_iterator(records.end()));
        }
        // Only the newest Capacity records are kept. With a capacity of 100 and 130 waiting, the
        // oldest 30 are erased and counted.
        const size_t limit = model_->Capacity();
        if (waiting_.size() > limit) {
            const auto over = static_cast<std::ptrdiff_t>(waiting_.size() - limit);
            for (auto it = waiting_.begin(); it != waiting_.begin() + over; ++it) {
                // Dropped rows are counted per day file, so the GUI thread can report only the
                // losses that belong to the file on screen.
                ++waitingDropped_[DayFileName(options_.toLocal(it->time))];
            }
            waiting_.erase(waiting_.begin(), waiting_.begin() + over);
        }
    }
    if (ask) {
        QMetaObject::invokeMethod(
            this, [this] { ApplyWaitingRecords(); }, Qt::QueuedConnection);
    }
}

// Swapping holds the lock only briefly and leaves the queue empty, so the writer's next call posts
// a fresh request.
void CConLoggingPage::ApplyWaitingRecords() {
    LogBatch records;
    std::map<std::string, uint64_t> dropped;
    {
        std::lock_guard<std::mutex> guard(waitingLock_);
        records.swap(waiting_);
        dropped.swap(waitingDropped_);
    }
    if (auto it = dropped.find(displayedFile_.toStdString()); it != dropped.end()) {
        model_->NoteRowsLetGo(it->second);
    }
    ApplyRecords(records);
}

// Every record moves the tree forward, but only records of the displayed day become rows.
void CConLoggingPage::ApplyRecords(const LogBatch& records) {
    const std::string displayed = displayedFile_.toStdString();
    std::vector<LogRow> rows;
    for (const LogRecord& record : records) {
        const std::tm local = options_.toLocal(record.time);
        BringTreeUpToDate(local);
        if (DayFileName(local) == displayed) {
            rows.push_back(LiveRow(record, local));
        }
    }
    if (Loading()) {
        // The file's rows come first; these follow when it is read.
        liveDuringLoad_.insert(liveDuringLoad_.end(), std::make_move_iterator(rows.begin()),
                               std::make_move_iterator(rows.end()));
        return;
    }
    model_->AppendRows(std::move(rows));
}

// The cells are added in the order of kColumns, and a change to that table must change this too.
// An event number outside 0 to 2 is shown with text 1.
LogRow CConLoggingPage::LiveRow(const LogRecord& record, const std::tm& time) const {
    const ConnectionEntry& e = record.entry;
    const bool listening = e.state == kListening;
    // logHostname may be empty, so it is checked before it is called.
    const bool names = options_.logHostname && options_.logHostname();
    const size_t event =
        record.event >= 0 && record.event <= 2 ? static_cast<size_t>(record.event) : 1;
    const std::string notAvailable = Text(IDS_NOT_AVAILABLE);
    LogRow row;
    row.Add(LogClockText(time));
    row.Add(LogDisplayText(options_.eventTexts[event]));
    row.Add(ProtocolText(e.protocol));
    row.Add(AddressText(e.localAddr));
    row.Add(std::to_string(NetPortToHost(e.localPort)));
    if (listening) {
        row.Add(notAvailable);
        row.Add(notAvailable);
    } else {
        row.Add(names && !e.hostName.empty() ? LogDisplayText(e.hostName)
                                             : AddressText(RemoteAddressShown(e)));
        row.Add(std::to_string(NetPortToHost(e.remotePort)));
    }
    row.Add(StateText(e.state));
    row.Add(LogDisplayText(e.processName));
    row.Add(LogDisplayText(e.countryName));
    return row;
}

// A linear search by text that returns the first match, or null when there is none.
QTreeWidgetItem* CConLoggingPage::FindRoot(const QString& text) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        if (tree_->topLevelItem(i)->text(0) == text) {
            return tree_->topLevelItem(i);
        }
    }
    return nullptr;
}

// lastDate_ holds the latest date seen, so only a record from a later day builds nodes; a clock
// that goes backwards adds nothing.
void CConLoggingPage::BringTreeUpToDate(const std::tm& time) {
    const int date = DateKey(time);
    if (date <= lastDate_) {
        return;
    }
    lastDate_ = date;
    const QString month = FromUtf8(MonthFolderName(time));
    const QString day = FromUtf8(DayFileName(time));

    // On a change of month, the existing top-level node is reused if FillTree or an earlier call
    // made one; otherwise a new node is appended.
    if (!currentMonthNode_ || currentMonthNode_->text(0) != month) {
        QTreeWidgetItem* node = FindRoot(month);
        if (!node) {
            node = NewNode(month);
            tree_->addTopLevelItem(node);
        }
        // When FillTree found no folder for this month, the first month seen here becomes the
        // displayed one.
        if (!currentMonthNode_) {
            SetBold(node, true);
            displayedMonthNode_ = node;
        }
        currentMonthNode_ = node;
        currentDayNode_ = nullptr;
        // The month's existing child for this day is picked up, so it is not added a second time;
        // if several match, the last one wins.
        for (int i = 0; i < node->childCount(); ++i) {
            if (node->child(i)->text(0) == day) {
                currentDayNode_ = node->child(i);
            }
        }
    }
    if (!currentDayNode_ || currentDayNode_->text(0) != day) {
        // The new day is marked as displayed only when the month had no day node yet and no file
        // is displayed, for example when the folder had no file for today.
        const bool first = currentDayNode_ == nullptr && displayedFileNode_ == nullptr;
        auto* node = NewNode(day);
        currentMonthNode_->addChild(node);
        currentMonthNode_->setExpanded(true);
        if (first) {
            SetBold(node, true);
            displayedFileNode_ = node;
        }
        currentDayNode_ = node;
    }
}

// ---- the tree and its commands -----------------------------------------------------

void CConLoggingPage::FillTree() {
    // clear() deletes every item, so all four node pointers are reset along with it.
    tree_->clear();
    displayedFileNode_ = displayedMonthNode_ = currentDayNode_ = currentMonthNode_ = nullptr;
    const std::tm now = options_.toLocal(std::time(nullptr));
    const std::string thisMonth = MonthFolderName(now);
    const std::string today = DayFileName(now);

    // Only real folders and files: a link could lead out of the log folder.
    const auto entries = [](const fs::path& folder, bool folders) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const fs::file_status status = it->symlink_status(typeError);
            if (typeError) {
                continue;
            }
            if (folders ? fs::is_directory(status) : fs::is_regular_file(status)) {
                names.push_back(it->path().filename().string());
            }
        }
        return names;
    };
    std::vector<std::string> months = entries(folder_, true);
    std::sort(months.begin(), months.end(), [](const std::string& a, const std::string& b) {
        return MonthSortKey(a) < MonthSortKey(b);
    });
    for (const std::string& month : months) {
        auto* monthNode = NewNode(FromUtf8(month));
        tree_->addTopLevelItem(monthNode);
        // Only the current month is shown in bold and expanded; the others stay collapsed.
        const bool current = month == thisMonth;
        if (current) {
            SetBold(monthNode, true);
            displayedMonthNode_ = currentMonthNode_ = monthNode;
        }
        std::vector<std::string> days = entries(fs::path(folder_) / month, false);
        std::sort(days.begin(), days.end(), [](const std::string& a, const std::string& b) {
            return DaySortKey(a) < DaySortKey(b);
        });
        for (const std::string& day : days) {
            auto* dayNode = NewNode(FromUtf8(day));
            monthNode->addChild(dayNode);
            if (current && day == today) {
                SetBold(dayNode, true);
                displayedFileNode_ = currentDayNode_ = dayNode;
            }
        }
        monthNode->setExpanded(current);
    }
    if (displayedFileNode_) {
        tree_->scrollToItem(displayedFileNode_);
    }
}

// The old marks are removed before the new ones are set, so exactly one file and one month are
// bold; a null argument just leaves that mark unset.
void CConLoggingPage::SetDisplayed(QTreeWidgetItem* file, QTreeWidgetItem* month) {
    SetBold(displayedFileNode_, false);
    SetBold(displayedMonthNode_, false);
    displayedFileNode_ = file;
    displayedMonthNode_ = month;
    SetBold(file, true);
    SetBold(month, true);
}

// displayedFile_ changes before the load starts, so live records for the newly opened day are held
// back for it.
void CConLoggingPage::OpenSelected() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (!node || !node->parent()) {
        return;
    }
    displayedFile_ = node->text(0);
    SetDisplayed(node, node->parent());
    LoadFile(folder_ + node->parent()->text(0).toStdString() + "/" + node->text(0).toStdString());
}

// The old loader is stopped and joined first, so only one reader thread runs at a time. Each load
// gets its own generation number and its own cancel flag, which the thread shares.
void CConLoggingPage::LoadFile(const std::string& path) {
    StopLoader();
    liveDuringLoad_.clear();
    model_->Clear();
    if (!waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    }
    progress_->setText(Tr(IDS_LOG_READING) + QStringLiteral("..."));
    progress_->show();
    const uint64_t generation = ++loadGeneration_;
    cancelLoad_ = std::make_shared<std::atomic<bool>>(false);
    loader_ = std::thread([this, path, generation, cancel = cancelLoad_] {
        LogFileReader reader;
        const bool opened = reader.Open(path);
        size_t batch = kFirstBatch;
        // When the file cannot be opened the loop still runs once and posts an empty last batch,
        // so the progress label and wait cursor are still cleared.
        bool more = opened;
        do {
            auto rows = std::make_shared<std::vector<LogRow>>();
            if (more) {
                rows->reserve(batch);
                more = reader.ReadBatch(batch, *rows);
            }
            batch = kBatch;
            // The percentage is bytes read * 100 / file size, capped at 100, and an empty file
            // counts as 100: 250 of 1000 bytes gives 25.
            const int percent = reader.FileSize() == 0
                                    ? 100
                                    : static_cast<int>(std::min<uint64_t>(
                                          100, reader.BytesRead() * 100 / reader.FileSize()));
            const bool last = !more;
            // The batch is shared with the call: dropped with it if the page is gone.
            QMetaObject::invokeMethod(
                this,
                [this, generation, rows, percent, last] {
                    OnLoadedBatch(generation, *rows, percent, last);
                },
                Qt::QueuedConnection);
        } while (more && !cancel->load());
    });
}

// Batches from a replaced load carry an old generation and are ignored.
void CConLoggingPage::OnLoadedBatch(uint64_t generation, std::vector<LogRow>& rows, int percent,
                                    bool last) {
    if (generation != loadGeneration_) {
        return;  // a later Open or Clear Screen replaced this load
    }
    model_->AppendRows(std::move(rows));
    progress_->setText(Tr(IDS_LOG_READING) + QStringLiteral("... %1%").arg(percent));
    if (last) {
        // The last batch is posted as the thread's final step, so this join waits at most for the
        // thread to return.
        if (loader_.joinable()) {
            loader_.join();
        }
        // The live rows that arrived during the load follow the file's rows, so the list stays in
        // time order.
        model_->AppendRows(std::move(liveDuringLoad_));
        liveDuringLoad_.clear();
        EndLoad();
        emit LoadFinished();
    }
}

// This blocks the GUI thread until the running ReadBatch returns. Raising the generation after the
// join also covers batches posted just before the thread ended.
void CConLoggingPage::StopLoader() {
    if (cancelLoad_) {
        cancelLoad_->store(true);
    }
    if (loader_.joinable()) {
        loader_.join();
    }
    ++loadGeneration_;  // batches still queued are dropped
}

// waitCursor_ pairs each override with exactly one restore, however many loads start or stop.
void CConLoggingPage::EndLoad() {
    progress_->hide();
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
}

// The folder and the target's parent are both resolved through weakly_canonical before the target
// is compared. For the folder logs and the path logs/a/../../x, the parent resolves to the folder
// above logs, the relative path starts with "..", and the answer is false.
bool CConLoggingPage::InsideLogFolder(const std::string& path) const {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(folder_), ec);
    if (ec) {
        return false;
    }
    // The parent is resolved, the last part is not: deleting a link removes the link.
    const fs::path target = fs::path(path);
    const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec) {
        return false;
    }
    const fs::path relative = (parent / target.filename()).lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Clears every stored pointer to the item or to its direct children before the item is deleted.
// Forgetting the current month forgets its day as well.
void CConLoggingPage::ForgetNode(QTreeWidgetItem* item) {
    const auto within = [item](QTreeWidgetItem* node) {
        return node && (node == item || node->parent() == item);
    };
    if (within(displayedFileNode_)) {
        displayedFileNode_ = nullptr;
    }
    if (within(displayedMonthNode_)) {
        displayedMonthNode_ = nullptr;
    }
    if (within(currentDayNode_)) {
        currentDayNode_ = nullptr;
    }
    if (within(currentMonthNode_)) {
        currentMonthNode_ = nullptr;
        currentDayNode_ = nullptr;
    }
}

// A day node maps to one file, and a month node to its whole folder; both are removed only when
// InsideLogFolder accepts the path.
void CConLoggingPage::DeleteSelected() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (!node) {
        return;
    }
    // A day's log, or a month's, cannot be had back.
    const QString question =
        Tr(node->parent() ? IDS_LOG_DELETE_FILE_ASK : IDS_LOG_DELETE_MONTH_ASK).arg(node->text(0));
    if (!ConfirmAction(this, Tr(IDS_ADMIN_CAPTION), question)) {
        return;
    }
    std::error_code ec;
    if (QTreeWidgetItem* month = node->parent()) {
        const std::string path =
            folder_ + month->text(0).toStdString() + "/" + node->text(0).toStdString();
        if (InsideLogFolder(path)) {
            fs::remove(path, ec);
        }
        ForgetNode(node);
        delete node;
        // If nothing is marked as the displayed month, the deleted day's month takes that mark.
        if (!displayedMonthNode_) {
            displayedMonthNode_ = month;
        }
        tree_->setCurrentItem(displayedFileNode_ ? displayedFileNode_ : month);
    } else {
        const std::string path = folder_ + node->text(0).toStdString();
        // remove_all removes links as links and never follows them.
        if (InsideLogFolder(path)) {
            fs::remove_all(path, ec);
        }
        ForgetNode(node);
        delete node;
        // Deleting a month leaves no file on display, whichever month it was.
        displayedFileNode_ = nullptr;
        if (displayedMonthNode_) {
            tree_->setCurrentItem(displayedMonthNode_);
        }
    }
    // A later record of the deleted day or month makes its node again.
    lastDate_ = 0;
}

void CConLoggingPage::OpenFolder() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (!node) {
        return;
    }
    // For a day node the month folder that holds it is opened, since the target is always a
    // folder.
    const QString month = node->parent() ? node->parent()->text(0) : node->text(0);
    OpenUrl(QUrl::fromLocalFile(FromUtf8(folder_) + month + QStringLiteral("/")));
}

void CConLoggingPage::OpenUrl(const QUrl& url) {
    // No file manager set up for folders: the user hears why nothing opened.
    ShellOpen::OpenOrReport(url, this, url.toLocalFile());
}

// displayedFile_ is left unchanged, so live records for that day keep appending to the emptied
// list.
void CConLoggingPage::ClearScreen() {
    StopLoader();
    EndLoad();
    liveDuringLoad_.clear();
    model_->Clear();
}

// isHidden reflects only an explicit hide, so the answer stays correct while the page itself is
// not on screen.
bool CConLoggingPage::NavigationShown() const {
    return !tree_->isHidden();
}

void CConLoggingPage::ToggleNavigation() {
    tree_->setVisible(!NavigationShown());
    CommandAction(kShowNavigation)->setChecked(NavigationShown());
}

// Flips the stored setting between 0 and 1; the check mark is read back from the setting rather
// than toggled on its own.
void CConLoggingPage::ToggleLogging() {
    VistrelSettings& v = Settings().vistrel;
    v.logging.Set(v.logging.Get() != 0 ? 0 : 1);
    CommandAction(kEnableLogging)->setChecked(v.logging.Get() != 0);
    emit LoggingToggled();
}
