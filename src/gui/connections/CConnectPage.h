#pragma once

#include <QBasicTimer>
#include <QString>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/IConnectListener.h"
#include "core/engine/IpAddress.h"
#include "core/engine/ProcessInfo.h"
#include "core/resolve/IResolveListener.h"
#include "gui/app/CPageBase.h"
#include "gui/connections/CellTextCache.h"
#include "gui/controls/CExtIconCache.h"
#include "gui/controls/CExtReportModel.h"
#include "gui/controls/CFlagCache.h"

class CConRuleHook;
class CControlCommands;
class CExtContainerBar;
class CPropertyPages;
class CExtReportCtrl;
class CQuorSplitter;
class CVistrelPage;
class ConnectionEntry;
class ConnectionManager;
class QAction;
class QLineEdit;
class QMenu;
class QTabWidget;

#include "platform/ConnectionTables.h"

// The live list of connections: the listener of the connection manager whose events
// become rows, with the refresh and highlight timers, sorting, the filter and the
// connection commands.
class CConnectPage : public CPageBase, public IConnectListener, public IResolveListener {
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
        kColumnCount
    };
    enum Command {
        kAutoRefresh = 32854,
        kRefresh = 32797,
        kClose = 32793,
        kAddToRules = 32851,
        kHide = 32817,
        kTerminate = 32852,
        kCopyAll = 32943,
        kEnableLogging = 32926,
        kProperties = 32853,
    };
    static constexpr int kRefreshTimer = 1;
    static constexpr int kHighlightTimer = 2;

    CConnectPage(CVistrelPage* owner, ConnectionManager& manager);
    ~CConnectPage() override;

    // The page's start: listener registration and the first refresh.
    void Start();
    // Stores the list's height, the "Vistrel" section and the column state.
    void SaveState();

    // One refresh on the calling (GUI) thread.
    void Refresh();
    // The Refresh command: tables read off the GUI thread like the timer's, merged here.
    void RequestRefresh();
    // Rows per step of the first fill for pages started from now on; 0 (the default):
    // steps of about 25 ms.
    static void SetFixedFillStep(size_t rows);
    // The GUI thread's part of a refresh: the merge of a snapshot taken anywhere.
    void MergeSnapshot(const platform::TableSnapshot& snapshot);
    void HighlightTick();
    void SetFilterText(const QString& text);
    void OnOptionsChanged();
    void UpdateStatusBar();
    void Sort(int column, bool ascending);

    // The connection log (the log manager page) that hears of every entry added, changed
    // or closed; null for none.
    void SetLogListener(IConnectListener* listener) { logListener_ = listener; }

    bool CanCloseSelected() const;
    bool CanTerminateSelected() const;
    ConnectionEntry* SelectedEntry() const;

    CExtReportCtrl* List() const { return list_; }
    CExtReportModel* Model() const { return model_; }
    QLineEdit* FilterEdit() const { return filter_; }
    QAction* CommandAction(int command) const;
    QMenu* ContextMenu() const { return contextMenu_; }
    CConRuleHook* RuleHook() const { return ruleHook_; }
    bool PropertyBarShown() const;
    bool RefreshTimerActive() const { return refreshTimer_.isActive(); }
    // True while tables are being read or the first fill is still adding rows.
    bool SnapshotInFlight() const { return snapshotBusy_; }
    CControlCommands* ControlCommands() const { return control_; }
    CPropertyPages* PropertyPages() const { return propertyPages_; }

    void CopyFromList(int column) override;
    void RefreshContent() override { Refresh(); }

    // IConnectListener
    void OnConnectionAdded(ConnectionEntry& entry) override;
    void OnConnectionChanged(ConnectionEntry& entry) override;
    void OnConnectionClosed(ConnectionEntry& entry) override;
    void OnRuleMatched(MonitorRule& rule, ConnectionEntry& entry) override;
    void OnRulesChanged() override;
    // IResolveListener: called on the resolver's thread; only hands the address over.
    void OnHostResolved(const IpAddress& address) override;
    // Writes the names of the resolved addresses into their rows (GUI thread).
    void ApplyResolvedNames();

public slots:
    void CloseSelected();
    void TerminateSelected();

signals:
    void SelectionChanged();
    // A refresh (with the rows it added, changed and closed) is complete.
    void Refreshed();

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildList();
    void BuildContextMenu();
    QAction* AddCommand(QMenu* menu, int command, int textId);
    // `announced`: the entry's own announcement, not the filter bringing its row back.
    CExtReportModel::Row* InsertRow(ConnectionEntry& entry, bool announced);
    void FillRow(CExtReportModel::Row* row, const ConnectionEntry& entry);
    // Background, text colour and bold of a row from its entry's status and rule style.
    void ApplyRowStyle(CExtReportModel::Row* row, const ConnectionEntry& entry);
    // "n of m rows" while the filter is in use; the note on owners that cannot be seen.
    void UpdateFilterPane();
    void UpdateOwnerNote();
    bool PassesFilter(const CExtReportModel::Row* row) const;
    // Cell texts and icons that many rows share, converted once per refresh.
    const QString& SharedText(std::string_view text);
    const QString& AddressCell(const IpAddress& address);
    const QString& PortCell(uint16_t portNet, bool tcp, bool convert);
    const QString& PidCell(uint32_t pid);
    const QIcon& ProcessIcon(const std::string& path);
    const QIcon& FlagIcon(const std::string& countryCode);
    void ClearRowCaches();
    static uint64_t ParkTag(const ConnectionEntry& entry);
    // Gives every row the icon its executable has now (the desktop entries changed).
    void RefreshProcessIcons();
    void LoadProcessFacts(ConnectionEntry& entry);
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

    CVistrelPage* owner_;
    ConnectionManager& manager_;
    IConnectListener* logListener_ = nullptr;
    CConRuleHook* ruleHook_;
    CExtReportModel* model_;
    CExtReportCtrl* list_;
    CQuorSplitter* splitter_;
    CExtContainerBar* propertyBar_;
    QTabWidget* propertyTabs_;
    CControlCommands* control_;
    CPropertyPages* propertyPages_;
    QLineEdit* filter_;
    QMenu* contextMenu_ = nullptr;
    std::unordered_map<int, QAction*> commands_;
    CExtIconCache iconCache_;
    CFlagCache flagCache_;
    QBasicTimer refreshTimer_;
    QBasicTimer highlightTimer_;
    std::time_t lastRefresh_ = 0;
    QString filterText_;
    bool filtering_ = false;
    bool started_ = false;
    bool resolverListening_ = false;
    bool splitterPlaced_ = false;
    // Process facts read during one refresh, by PID.
    std::unordered_map<uint32_t, ProcessInfo> factsByPid_;
    // What the row caches above hold; all are pure conversions, emptied after each refresh
    // only to bound their size.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    CellTextCache<std::string> sharedTexts_;
    CellTextCache<IpAddress> addressTexts_;
    CellTextCache<uint32_t> portTexts_;
    CellTextCache<uint32_t> pidTexts_;
    std::unordered_map<std::string, QIcon, TextHash, std::equal_to<>> processIcons_;
    std::unordered_map<std::string, QIcon, TextHash, std::equal_to<>> flagIcons_;
    // Addresses handed to the resolver during this refresh.
    std::unordered_set<IpAddress> requested_;
    // Addresses resolved since the last ApplyResolvedNames, filled by the resolver thread.
    std::mutex resolvedLock_;
    std::vector<IpAddress> resolved_;
    bool resolvedQueued_ = false;
    // The background snapshot of the timer's refresh.
    std::thread snapshotThread_;
    bool snapshotBusy_ = false;
    uint64_t mergeCount_ = 0;  // merges so far, to recognise a stale background snapshot
    bool rowsAdded_ = false;
    int sortColumn_ = -1;  // the column the list was last sorted by; -1: unsorted
    bool sortAscending_ = true;
    bool ownerNoteShown_ = false;
    bool refreshAgain_ = false;  // the Refresh command came while a snapshot was on its way
    bool narrowing_ = false;     // the filter text grew: rows can only go
    // Texts of a row the filter has yet to let through.
    std::unique_ptr<CExtReportModel::Row> scratchRow_;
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
};
