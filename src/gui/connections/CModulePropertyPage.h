#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/controls/CommandIds.h"

class CExtReportCtrl;
class ReportListModel;
class QAction;
class QToolBar;

// The third tab of the property pane: the shared objects mapped into the process, each
// file once in load order, with its folder and the package facts of the file. Reading
// the map and the facts happens off the GUI thread; the facts only while the page is
// visible.
class CModulePropertyPage : public QWidget {
    Q_OBJECT
public:
    enum Column { kName, kFolder, kCompany, kVersion, kDescription, kColumnCount };
    enum Command {
        kOpenFolder = ID_PROC_OPEN_FOLDER,
        kFileProperties = ID_PROC_FILE_PROPERTIES,
        kWebSearch = ID_PROC_WEB_SEARCH
    };

    struct Module {
        std::string name;
        std::string path;
        std::string company;
        std::string version;
        std::string description;
    };

    explicit CModulePropertyPage(QWidget* parent = nullptr);
    ~CModulePropertyPage() override;

    // Lists the modules of the process with the PID while it is the one that started at
    // startTime (0: whichever has it now). Nothing happens for the process already shown.
    void ShowModules(uint32_t pid, uint64_t startTime);

    uint32_t ShownPid() const { return pid_; }
    const std::vector<Module>& Modules() const { return modules_; }
    bool VersionsFilled() const { return versionsFilled_; }
    CExtReportCtrl* List() const { return list_; }
    ReportListModel* Model() const { return model_; }
    QAction* CommandAction(Command command) const;

signals:
    // The module list of a process is on the page.
    void ModulesShown();
    // The version columns are filled.
    void VersionsShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyModules(std::vector<Module>& modules, bool withVersions);
    void FillVersions();
    void ApplyVersions(std::vector<Module>& modules);
    const Module* SelectedModule() const;

    QToolBar* toolBar_;
    ReportListModel* model_;
    CExtReportCtrl* list_;
    std::vector<Module> modules_;
    uint32_t pid_ = 0xFFFFFFFFu;
    uint64_t requestedStart_ = 0;
    uint64_t generation_ = 0;
    bool versionsFilled_ = false;
    bool versionsBusy_ = false;
};
