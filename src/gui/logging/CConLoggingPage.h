#pragma once

#include <QString>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/logging/ConnectionLog.h"
#include "gui/controls/CPageBase.h"
#include "gui/controls/CommandIds.h"

class CExtReportCtrl;
class LogListModel;
class LogRow;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

// The log manager: the browser of the connection log's files, a tree of month folders and
// day files beside a list that shows one day file and receives the lines of that day as
// the log's writer (owned by the application) writes them.
class CConLoggingPage : public CPageBase, public ILogWriterSink {
    Q_OBJECT
public:
    enum Column {
        kTime = 0,
        kEvent,
        kProtocol,
        kLocalAddress,
        kLocalPort,
        kRemoteHost,
        kRemotePort,
        kState,
        kProcess,
        kCountry,
        kColumnCount
    };
    enum Command {
        kShowNavigation = ID_LOG_SHOW_NAVIGATION,
        kOpen = ID_LOG_OPEN,
        kOpenFolder = ID_LOG_OPEN_FOLDER,
        kDelete = ID_LOG_DELETE,
        kClearScreen = ID_LOG_CLEAR_SCREEN,
        kEnableLogging = ID_LOG_ENABLE,
    };

    // Browses the folder of `log`, which must outlive the page, and shows its records as
    // they are written; `ownerPids` false hides the process column as on systems that do
    // not report owners.
    explicit CConLoggingPage(ConnectionLog& log, QWidget* parent = nullptr, bool ownerPids = true);
    // Stops a file still loading and the live rows.
    ~CConLoggingPage() override;

    // Columns and their stored state, the tree from the log folder.
    void Start();
    void SaveState();
    void ApplyGridColors();
    void ApplyTexts();

    // Commands on the selected tree node.
    void OpenSelected();
    void OpenFolder();
    void DeleteSelected();
    void ClearScreen();
    void ToggleNavigation();
    void ToggleLogging();

    QTreeWidget* Tree() const { return tree_; }
    CExtReportCtrl* List() const { return list_; }
    LogListModel* Model() const { return model_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    QAction* CommandAction(int command) const;
    QString DisplayedFileName() const { return displayedFile_; }
    QTreeWidgetItem* DisplayedFileNode() const { return displayedFileNode_; }
    QTreeWidgetItem* DisplayedMonthNode() const { return displayedMonthNode_; }
    bool NavigationShown() const;
    bool Loading() const { return loader_.joinable(); }
    ConnectionLogWriter& Writer() { return log_.Writer(); }
    const std::string& Folder() const { return folder_; }

    // ILogWriterSink: on the writer thread; adds the batch to the records waiting for the
    // GUI thread, and asks it to take them when there were none. However long the GUI
    // thread is kept from running, at most the list's capacity of records waits: older
    // ones are only counted (the day file holds them).
    void OnRecordsWritten(LogBatch&& records) override;

signals:
    // "Logging" was switched by this page's command.
    void LoggingToggled();
    // A day file has been read into the list completely (or the read was given up).
    void LoadFinished();
    // Writing log lines started failing (`failing`, with the reason) or works again;
    // `dropped`: lines lost so far.
    void LoggingTrouble(bool failing, const QString& why, quint64 dropped);

protected:
    // Opens a folder in the desktop's file manager.
    virtual void OpenUrl(const QUrl& url);
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildContextMenu();
    QAction* AddCommand(QMenu* menu, int command, int textId);
    void FillTree();
    void ApplyRecords(const LogBatch& records);
    void ApplyWaitingRecords();
    void UpdateLimitNote();
    void BringTreeUpToDate(const std::tm& time);
    LogRow LiveRow(const LogRecord& record, const std::tm& time) const;
    void LoadFile(const std::string& path);
    void OnLoadedBatch(uint64_t generation, std::vector<LogRow>& rows, int percent, bool last);
    void StopLoader();
    void EndLoad();
    void SetDisplayed(QTreeWidgetItem* file, QTreeWidgetItem* month);
    void ForgetNode(QTreeWidgetItem* item);
    QTreeWidgetItem* FindRoot(const QString& text) const;
    bool InsideLogFolder(const std::string& path) const;

    ConnectionLog& log_;
    ConnectionLogWriter::Options options_;  // the writer's, for the live rows
    bool ownerPids_;
    std::string folder_;  // the log folder, ending with "/"
    QSplitter* splitter_;
    QTreeWidget* tree_;
    LogListModel* model_;
    CExtReportCtrl* list_;
    QLabel* progress_;
    QLabel* limitNote_;
    QMenu* contextMenu_ = nullptr;
    std::unordered_map<int, QAction*> commands_;
    std::unordered_map<int, int> commandTexts_;
    QString displayedFile_;
    QTreeWidgetItem* displayedFileNode_ = nullptr;
    QTreeWidgetItem* displayedMonthNode_ = nullptr;
    QTreeWidgetItem* currentDayNode_ = nullptr;
    QTreeWidgetItem* currentMonthNode_ = nullptr;
    int lastDate_ = 0;  // yyyymmdd of the last record the tree was brought up to
    bool started_ = false;
    // The reader of the day file being opened.
    std::thread loader_;
    std::shared_ptr<std::atomic<bool>> cancelLoad_;
    uint64_t loadGeneration_ = 0;
    bool waitCursor_ = false;
    std::vector<LogRow> liveDuringLoad_;
    // Written records on their way from the writer thread, and per day file name how many
    // of them were let go while waiting.
    std::mutex waitingLock_;
    LogBatch waiting_;
    std::map<std::string, uint64_t> waitingDropped_;
};
