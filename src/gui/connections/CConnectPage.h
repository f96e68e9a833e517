#pragma once

#include <QBasicTimer>
#include <QPointer>
#include <QString>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/TextMap.h"
#include "core/engine/IpAddress.h"
#include "core/pipeline/ConnectionPipeline.h"
#include "core/pipeline/IConnectionView.h"
#include "gui/connections/CellTextCache.h"
#include "gui/controls/CExtIconCache.h"
#include "gui/controls/CPageBase.h"
#include "gui/controls/FlagCache.h"
#include "gui/controls/ReportListModel.h"

class ConnectionControlCommands;
class CExtContainerBar;
class PropertyPaneTabs;
class CExtReportCtrl;
class CQuorSplitter;
class WindowRuleSide;
class ConnectionEntry;
class ConnectionManager;
struct ConnectionTraffic;
class QAction;
class QLineEdit;
class QMenu;
class QLabel;
class QTabWidget;

#include "gui/controls/CommandIds.h"
#include "platform/ConnectionTables.h"

namespace platform {
class IControlGroups;
}

// The live list of connections: the view of the connection pipeline, whose filled-in
// entries become rows, with the refresh and highlight timers, sorting, the filter and the
// connection commands. It tells its container what to show (status panes, notes, rule
// requests) through signals.
class CConnectPage : public CPageBase, public IConnectionView {
    Q_OBJECT
public:
    enum Column {
        kProtocol = 0,
        kLocalAddress,
        kLocalPort,
        kRemoteHost,
        kRemotePort,
        kState,
        kProcess,
        kCountry,
        kPid,
        kUnit,
        kOrganisation,
        // The traffic columns: made from the entry when shown, not kept in the rows.
        kSent,
        kReceived,
        kSendRate,
        kReceiveRate,
        kRtt,
        kRetransmits,
        kColumnCount
    };
    static constexpr int kFirstTrafficColumn = kSent;
    enum Command {
        kAutoRefresh = ID_CONN_AUTO_REFRESH,
        kRefresh = ID_REFRESH,
        kClose = ID_CONN_CLOSE,
        kAddToRules = ID_CONN_ADD_TO_RULES,
        kHide = ID_CONN_HIDE,
        kTerminate = ID_CONN_TERMINATE,
        kCopyAll = ID_COPY_ALL,
        kEnableLogging = ID_CONN_ENABLE_LOGGING,
        kProperties = ID_CONN_PROPERTIES,
    };
    static constexpr int kRefreshTimer = 1;
    static constexpr int kHighlightTimer = 2;
    // The status bar notes 0 .. kNoteCount - 1 are this page's (NoteTextChanged); a
    // container that adds notes of its own numbers them from kNoteCount on.
    static constexpr int kNoteCount = 4;

    explicit CConnectPage(ConnectionManager& manager, QWidget* parent = nullptr);
    ~CConnectPage() override;

    // The page's start: the pipeline's registration and the first refresh. The pipeline's
    // log is set before.
    void Start();
    // Stores the list's height, the "Vistrel" section and the column state.
    void SaveState();

    // One refresh with the tables read on the calling (GUI) thread, for tests and
    // benchmarks that need it done on return.
    void Refresh();
    // The refresh of the timer, the Refresh command and every other request: tables read
    // off the GUI thread, merged here.
    void RequestRefresh();
    // Rows per step of the first fill for pages started from now on; 0 (the default):
    // steps of about 25 ms.
    static void SetFixedFillStep(size_t rows);
    // Where pages made from now on find the control groups that name units; null (the
    // default): the system's.
    static void SetControlGroupsSource(platform::IControlGroups* groups);
    // Lists the sockets of other network namespaces (containers' own) while "Show
    // containers" is on; called again after that setting changes.
    void ApplyShowContainers();
    // The GUI thread's part of a refresh: the merge of a snapshot taken anywhere.
    void MergeSnapshot(const platform::TableSnapshot& snapshot);
    void HighlightTick();
    void SetFilterText(const QString& text);
    void OnOptionsChanged();
    void UpdateStatusBar();
    void Sort(int column, bool ascending);

    // What fills in the entries; its log is set by the owner of the connection log.
    ConnectionPipeline& Pipeline() { return pipeline_; }
    WindowRuleSide& RuleSide() { return *ruleSide_; }

    bool CanCloseSelected() const;
    bool CanTerminateSelected() const;
    ConnectionEntry* SelectedEntry() const;
    // Shows only these connections (entry ids), the ones a rule's summary notice counts;
    // the filter box names the rule, and editing it shows the list as usual again.
    void ShowOnly(const QString& rule, const std::vector<int32_t>& entryIds);

    CExtReportCtrl* List() const { return list_; }
    ReportListModel* Model() const { return model_; }
    QLineEdit* FilterEdit() const { return filter_; }
    QAction* CommandAction(int command) const;
    QMenu* ContextMenu() const { return contextMenu_; }
    bool PropertyBarShown() const;
    bool RefreshTimerActive() const { return refreshTimer_.isActive(); }
    // True while tables are being read or the first fill is still adding rows.
    bool SnapshotInFlight() const { return snapshotBusy_; }
    ConnectionControlCommands* ControlCommands() const { return control_; }
    PropertyPaneTabs* PropertyPages() const { return propertyPages_; }

    void CopyFromList(int column) override;
    void RefreshContent() override { Refresh(); }

    // IConnectionView
    void OnEntryAdded(ConnectionEntry& entry) override;
    void OnEntryChanged(ConnectionEntry& entry) override;
    void OnEntryClosed(ConnectionEntry& entry) override;
    void OnEntryNamed(ConnectionEntry& entry) override;
    void OnEntryRematched(ConnectionEntry& entry) override;
    void OnRulesApplied() override;
    // Writes the names that have arrived into their entries and rows (GUI thread).
    void ApplyResolvedNames();

public slots:
    void CloseSelected();
    void TerminateSelected();
    // "Add to Rules" and "Hide" of the selected row: asked of the container.
    void AddSelectedToRules();
    void HideSelected();
    // An action chosen on a desktop notice about `noticed` (a copy taken when it was sent):
    // it acts on that very connection, through the same checks as the window's commands.
    void ActOnNotice(int action, const ConnectionEntry& noticed, uint noticeId);

signals:
    void SelectionChanged();
    // A refresh (with the rows it added, changed and closed) is complete.
    void Refreshed();
    // The text of status pane 0 to 5 of the container.
    void PaneTextChanged(int pane, const QString& text);
    // A note at the end of the status bar; an empty text hides it.
    void NoteTextChanged(int note, const QString& text, const QString& toolTip);
    // A passing message for the status bar.
    void StatusMessage(const QString& text, int timeoutMs);
    // A rule is to be made from a copy of the entry (the monitor page's editor), or a
    // hiding rule for it.
    void AddToRulesRequested(const ConnectionEntry& entry);
    void HideRequested(const ConnectionEntry& entry);
    // The window is to come to the front (a notification's "Show").
    void RaiseRequested();

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildList();
    void BuildContextMenu();
    QAction* AddCommand(QMenu* menu, int command, int textId);
    // `announced`: the entry's own announcement, not the filter bringing its row back.
    ReportListModel::Row* InsertRow(ConnectionEntry& entry, bool announced);
    // The filter's pass over an entry in view: its row stays, goes or comes back.
    void FilterEntry(ConnectionEntry& entry);
    void FillRow(ReportListModel::Row* row, const ConnectionEntry& entry);
    // Background, text colour and bold of a row from its entry's status and rule style.
    void ApplyRowStyle(ReportListModel::Row* row, const ConnectionEntry& entry);
    // "n of m rows" while the filter is in use; the note on owners that cannot be seen.
    void UpdateFilterPane();
    void UpdateOwnerNote();
    // Said once when connections shorter than a refresh cannot be seen.
    void UpdateShortConnectionsNote();
    // A notice for the first connection of a process not seen before, when asked for.
    void NoticeNewProcess(const ConnectionEntry& entry);
    // The in-view mark, with the number of entries that carry it kept up to date.
    void SetInView(ConnectionEntry& entry, bool inView);
    // A new entry's highlight, or a closed one's, of "Highlight" milliseconds.
    void BeginHighlight(ConnectionEntry& entry);
    // While the window is hidden or minimized the page keeps its entries' marks and
    // highlights but does no view work; the rows are rebuilt from the entries in one step
    // when it shows again.
    void FollowWindowState();
    void SuspendView();
    void ResumeView();
    // The in-view mark of an entry event while the view is suspended; `announced`: the
    // entry's own event (a new entry's highlight starts).
    void TrackInView(ConnectionEntry& entry, bool announced);
    // Whether the row of `entry` (its kept texts in `row`, which may be a trial row) holds
    // the filter text in any cell.
    bool PassesFilter(const ReportListModel::Row* row, const ConnectionEntry& entry) const;
    // The text of a traffic cell as the list shows it.
    static QString TrafficCell(const ConnectionEntry& entry, int column);
    // After a merge: the traffic cells of the rows whose traffic changed, and the busiest
    // rates that the rate bars are measured against.
    void ShowTrafficChanges();
    // Measures the rate bars against the busiest rows now in the list (after a filter
    // change or a rebuild); true when that changed their scale.
    bool RescaleRateBars();
    // Cell texts and icons that many rows share, converted once per refresh.
    const QString& SharedText(std::string_view text);
    const QString& AddressCell(const IpAddress& address);
    const QString& PortCell(uint16_t portNet, bool tcp, bool convert);
    const QString& PidCell(uint32_t pid);
    const QString& UnitCell(uint32_t unit);
    const QIcon& ProcessIcon(const std::string& path);
    const QIcon& FlagIcon(const std::string& countryCode);
    void ClearRowCaches();
    static uint64_t ParkTag(const ConnectionEntry& entry);
    // Gives every row the icon its executable has now (the desktop entries changed).
    void RefreshProcessIcons();
    void StartTimers();
    void StartBackgroundRefresh();
    void TakeSnapshotThen(std::function<void(std::shared_ptr<platform::TableSnapshot>)> merge);
    void StartFirstFill();
    void FillStep();
    void EndFirstFill();
    void ApplyGridColors();
    void ShowPropertyBar(bool show);
    void ApplySplitterPosition();
    void ToggleAutoRefresh();
    void ToggleLogging();
    void ToggleProperties();

    ConnectionManager& manager_;
    std::unique_ptr<platform::IControlGroups> ownGroups_;
    ConnectionPipeline pipeline_;
    WindowRuleSide* ruleSide_;
    ReportListModel* model_;
    CExtReportCtrl* list_;
    CQuorSplitter* splitter_;
    CExtContainerBar* propertyBar_;
    QTabWidget* propertyTabs_;
    QLabel* selectNote_ = nullptr;  // the pane's note while no row is selected
    ConnectionControlCommands* control_;
    PropertyPaneTabs* propertyPages_;
    std::unordered_set<int32_t> onlyEntries_;
    QString onlyText_;
    QLineEdit* filter_;
    QMenu* contextMenu_ = nullptr;
    std::unordered_map<int, QAction*> commands_;
    CExtIconCache iconCache_;
    FlagCache flagCache_;
    QBasicTimer refreshTimer_;
    QBasicTimer highlightTimer_;
    std::time_t lastRefresh_ = 0;
    QString filterText_;
    bool filterMayBeTraffic_ = false;  // the filter text may be part of a traffic cell
    bool started_ = false;
    bool splitterPlaced_ = false;
    // What the row caches above hold; all are pure conversions, emptied after each refresh
    // only to bound their size.
    CellTextCache<std::string> sharedTexts_;
    CellTextCache<IpAddress> addressTexts_;
    CellTextCache<uint32_t> portTexts_;
    CellTextCache<uint32_t> pidTexts_;
    CellTextCache<uint32_t> unitTexts_;
    TextMap<QIcon> processIcons_;
    TextMap<QIcon> flagIcons_;
    // The background snapshot of a refresh: ready once the tables are read.
    std::shared_future<void> snapshotTaken_;
    bool snapshotBusy_ = false;
    uint64_t mergeCount_ = 0;  // merges so far, to recognise a stale background snapshot
    // The highest send and receive rates of the rows in the list, which the rate bars are
    // measured against.
    struct TopRates {
        float send = 0;
        float receive = 0;
        void Take(const ConnectionTraffic& traffic);  // a row's rates, where known
        bool operator==(const TopRates&) const = default;
    };
    TopRates topRates_;
    std::vector<const ReportListModel::Row*> changedRows_;
    int sortColumn_ = -1;  // the column the list was last sorted by; -1: unsorted
    bool sortAscending_ = true;
    bool ownerNoteShown_ = false;
    bool shortNoteShown_ = false;
    size_t inView_ = 0;  // entries with kMarkInView
    bool viewSuspended_ = false;
    QPointer<QWidget> watchedWindow_;  // the top-level whose hiding suspends the view
    // The selected entry when the view was suspended, found again by its id.
    const ConnectionEntry* suspendedSelection_ = nullptr;
    int32_t suspendedSelectionId_ = -1;
    bool refreshAgain_ = false;  // the Refresh command came while a snapshot was on its way
    bool narrowing_ = false;     // the filter text grew: rows can only go
    // The model batch of a rule change, from the first entry matched anew to the end.
    std::unique_ptr<ReportListModel::Batch> rematching_;
    // Texts of a row the filter has yet to let through.
    std::unique_ptr<ReportListModel::Row> scratchRow_;
    // The first fill: the first snapshot, merged row by row in steps.
    struct FirstFill {
        std::shared_ptr<platform::TableSnapshot> full;
        size_t table = 0;  // the table whose rows are being added
        size_t row = 0;    // the next row of that table
        ConnectionEntry* previous = nullptr;
        size_t done = 0;
        size_t total = 0;
        size_t step = 2000;
        size_t fixedStep = 0;     // 0: steps adapt to about 25 ms
        uint64_t generation = 0;  // mergeCount_ when it began
    };
    std::unique_ptr<FirstFill> fill_;
    bool firstFilling_ = false;  // from the start until the first fill is complete
    static size_t fixedFillStep_;
    static platform::IControlGroups* groupsSource_;
    bool containersPending_ = false;
    // Executables (or names) of the processes seen so far; bounded.
    static constexpr size_t kMaxSeenProcesses = 65536;
    std::unordered_set<std::string>
        seenProcesses_;  // the setting changed while tables were being read
};
