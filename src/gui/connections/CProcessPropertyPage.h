#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "gui/controls/CExtIconCache.h"
#include "gui/controls/CommandIds.h"

class ConnectionControlCommands;
struct ProcessTraffic;
class CExtReadOnlyEdit;
class QAction;
class QToolBar;

// The second tab of the property pane: the process that owns the selected connection,
// with the package facts of its executable, and commands to end it, open its folder,
// show its file's properties and search the web for its name.
class CProcessPropertyPage : public QWidget {
    Q_OBJECT
public:
    enum Field {
        kName,
        kPath,
        kProduct,
        kProductVersion,
        kCompany,
        kLegal,
        kDescription,
        kFileVersion,
        kCreationTime,
        kPriority,
        kUnit,
        kControlGroup,
        kContainer,
        // What all the process's connections are sending and receiving now.
        kSendRate,
        kReceiveRate,
        kFieldCount
    };
    enum Command {
        kTerminate = ID_PROC_TERMINATE,
        kOpenFolder = ID_PROC_OPEN_FOLDER,
        kFileProperties = ID_PROC_FILE_PROPERTIES,
        kWebSearch = ID_PROC_WEB_SEARCH
    };

    // The facts of one process, read off the GUI thread.
    struct Facts {
        uint32_t pid = 0;
        uint64_t startTime = 0;  // 0: gone, unreadable, or another process has the PID
        std::string name;
        std::string path;
        uint32_t priorityClass = 0;
        bool timesValid = false;
        uint64_t creationTime = 0;
        std::string version[6];  // ProductName ... FileVersion, in field order
    };

    CProcessPropertyPage(ConnectionControlCommands* commands, QWidget* parent = nullptr);

    // Shows the process with the PID, as long as it is the one that started at startTime
    // (0: whichever has the PID now). Nothing happens for the process already shown.
    void ShowProcess(uint32_t pid, uint64_t startTime);
    // The unit, control group and container of the selected connection's socket (a
    // CgroupUnitTable handle): they come from the socket, so they are there also where
    // the process cannot be seen.
    void ShowUnit(uint32_t unit);
    // The sums of the rates of the process's connections (see SumProcessTraffic), a dash
    // while none of them has a known rate.
    void ShowTraffic(const ProcessTraffic& traffic);
    // Reads the facts (any thread).
    static Facts ReadFacts(uint32_t pid, uint64_t startTime);

    uint32_t ShownPid() const { return pid_; }
    // The process start time asked for with the PID (0: whichever has it).
    uint64_t ShownStartTime() const { return requestedStart_; }
    const Facts& ShownFacts() const { return facts_; }
    CExtReadOnlyEdit* FieldEdit(Field field) const { return fields_[field]; }
    QAction* CommandAction(Command command) const;
    // The file name of the process without the appended " [ PID ]".
    QString FileName() const;

signals:
    // The facts of a process are on the page.
    void Shown();
    // The page has come into sight (its tab chosen, or the pane shown).
    void Revealed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Apply(const Facts& facts);
    void UpdateCommands();

    ConnectionControlCommands* commands_;
    QToolBar* toolBar_;
    CExtReadOnlyEdit* fields_[kFieldCount];
    CExtIconCache icons_;
    uint32_t pid_ = 0xFFFFFFFFu;
    uint64_t requestedStart_ = 0;
    uint64_t generation_ = 0;
    Facts facts_;
};

// The priority text of a priority class: normal, idle, high, real-time, below normal,
// and "Unknown" for any other.
QString PriorityText(uint32_t priorityClass);
// A creation time (100-nanosecond units since 1601) as local time, "%d %b %Y, %H:%M:%S".
QString CreationTimeText(uint64_t fileTime);
