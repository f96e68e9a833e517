/*
 * Lists the shared objects of one process in a report list whose rows point into modules_, filling
 * it from reads done off the GUI thread. ShowModules starts a background read of the module map,
 * with the package facts only when the page is visible, and ApplyModules rebuilds the rows from
 * the result. When the facts were skipped, FillVersions reads them later (on showEvent, or at once
 * if the page became visible meanwhile) and ApplyVersions copies them into the rows and the
 * vector. A generation counter, bumped for each new process, makes both callbacks drop results
 * that belong to an earlier request. The tool bar commands act on the module of the selected row.
 */
#include "gui/connections/CModulePropertyPage.h"

#include <QAction>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "core/engine/CModuleVersion.h"
#include "core/engine/ProcessInfo.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/connections/BackgroundTask.h"
#include "gui/connections/FileInfoDialog.h"
#include "gui/connections/PageToolBar.h"
#include "gui/connections/ShellCommands.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/ReportListModel.h"
#include "gui/controls/ThemeManager.h"

namespace {

// Widths for typical content: a library's file name ("libQt6Widgets.so.6.4.2") and its
// full path get the room the last column used to take.
constexpr struct {
    // Text id of the column caption; the array index is the Column value, so the order here must
    // follow the enum.
    int textId;
    int width;
} kColumns[CModulePropertyPage::kColumnCount] = {{IDS_MOD_COL_NAME, 170},
                                                 {IDS_MOD_COL_PATH, 330},
                                                 {IDS_MOD_COL_COMPANY, 120},
                                                 {IDS_MOD_COL_VERSION, 80},
                                                 {IDS_PROC_DESCRIPTION, 150}};

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The package facts of each module file (slow: one look-up per file).
void ReadVersions(std::vector<CModulePropertyPage::Module>& modules) {
    for (CModulePropertyPage::Module& m : modules) {
        CModuleVersion version;
        // A module with an empty path, or whose file yields no version data, keeps empty company,
        // version and description.
        if (!m.path.empty() && version.LoadFileVersion(m.path)) {
            m.company = version.GetStringValue("CompanyName");
            m.version = version.GetStringValue("FileVersion");
            m.description = version.GetStringValue("FileDescription");
        }
    }
}

}  // namespace

// model_ is parented here; the tool bar and the list are reparented to this page when the layout
// takes them.
CModulePropertyPage::CModulePropertyPage(QWidget* parent)
    : QWidget(parent),
      toolBar_(new QToolBar),
      model_(new ReportListModel(this)),
      list_(new CExtReportCtrl) {
    setObjectName(QStringLiteral("CModulePropertyPage"));
    toolBar_->setIconSize(QSize(16, 16));
    // Each command gets a theme icon name, a standard pixmap to fall back on and a tooltip text
    // id.
    auto add = [this](Command command, const char* theme, QStyle::StandardPixmap fallback,
                      int tipTextId) {
        return AddPageCommand(toolBar_, command, theme, fallback, tipTextId);
    };
    connect(add(kOpenFolder, "folder-open", QStyle::SP_DirOpenIcon, IDS_TIP_OPEN_FOLDER),
            &QAction::triggered, this, [this] {
                // Does nothing with no selection or when the selected module has no path.
                if (const Module* m = SelectedModule(); m && !m->path.empty()) {
                    ShowInFileManager(Qs(m->path), this);
                }
            });
    connect(add(kFileProperties, "document-properties", QStyle::SP_FileDialogInfoView,
                IDS_TIP_FILE_PROPERTIES),
            &QAction::triggered, this, [this] {
                if (const Module* m = SelectedModule(); m && !m->path.empty()) {
                    FileInfoDialog::ShowFor(Qs(m->path), this);
                }
            });
    // The search uses the module's file name, not its path.
    connect(add(kWebSearch, "system-search", QStyle::SP_FileDialogContentsView, IDS_TIP_WEB_SEARCH),
            &QAction::triggered, this, [this] {
                if (const Module* m = SelectedModule(); m && !m->name.empty()) {
                    OpenWithDesktop(WebSearchUrl(Qs(m->name), Settings().WebSearchAddress()), this);
                }
            });

    for (const auto& column : kColumns) {
        model_->AddColumn(Tr(column.textId), column.width, Qt::AlignLeft);
    }
    list_->SetReportModel(model_);
    list_->SetRowHeight(16 + 4);
    SettingsStore& settings = Settings();
    const ThemeManager::GridColors grid = ThemeManager::Grid();
    model_->SetGridColors(grid.use, grid.first, grid.second);
    // The saved widths and order of the module list are applied only after the columns exist; the
    // destructor saves them again.
    list_->ApplyColumnWidths(settings.LoadColumnWidths(ColumnList::Module, kColumnCount));
    list_->ApplyColumnOrder(settings.LoadColumnOrder(ColumnList::Module, kColumnCount));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar_);
    layout->addWidget(list_, 1);
}

CModulePropertyPage::~CModulePropertyPage() {
    Settings().SaveColumnState(ColumnList::Module, list_->ColumnWidths(), list_->ColumnOrder());
}

QAction* CModulePropertyPage::CommandAction(Command command) const {
    return FindPageCommand(toolBar_, command);
}

const CModulePropertyPage::Module* CModulePropertyPage::SelectedModule() const {
    // A mark outside the current rows (no selection, or a list just emptied) gives null.
    const int mark = list_->SelectionMark();
    if (mark < 0 || mark >= model_->RowCount()) {
        return nullptr;
    }
    // The row data was set by Append in ApplyModules to the address of an element of modules_.
    return static_cast<const Module*>(model_->RowAt(mark)->data);
}

void CModulePropertyPage::ShowModules(uint32_t pid, uint64_t startTime) {
    // Asking for the process already requested starts no read, even if its earlier read is still
    // running.
    if (pid == pid_ && startTime == requestedStart_) {
        return;
    }
    pid_ = pid;
    requestedStart_ = startTime;
    // The callback compares this value with generation_, so only the newest request reaches the
    // list.
    const uint64_t generation = ++generation_;
    // When hidden, the slow per-file look-ups are skipped here and done by FillVersions once the
    // page shows.
    const bool withVersions = isVisible();
    // Lets a new FillVersions start even while one for the previous process runs; that one's
    // result fails the generation check.
    versionsBusy_ = false;
    RunInBackground<std::vector<Module>>(
        this,
        [pid, startTime, withVersions] {
            std::vector<Module> modules;
            ProcessInfo process(pid);
            process.LoadFacts(false);
            // A start time of 0 means the process could not be read; a different one means the PID
            // was reused. Either way an empty list is shown.
            if (process.StartTime() == 0 || (startTime != 0 && process.StartTime() != startTime)) {
                return modules;  // gone, or another process has the PID now
            }
            modules.reserve(process.Modules().size());
            for (const ProcessInfo::Module& m : process.Modules()) {
                modules.push_back(Module{m.name, m.path, {}, {}, {}});
            }
            if (withVersions) {
                ReadVersions(modules);
            }
            return modules;
        },
        [this, generation, withVersions](std::vector<Module>& modules) {
            if (generation == generation_) {
                ApplyModules(modules, withVersions);
            }
        });
}

void CModulePropertyPage::ApplyModules(std::vector<Module>& modules, bool withVersions) {
    // The rows point into the vector: it is whole before the first row is made.
    {
        // The old rows are removed before modules_ is replaced, so no row points into a vector
        // that is being moved over.
        ReportListModel::Batch batch(*model_);
        model_->Clear();
    }
    modules_ = std::move(modules);
    versionsFilled_ = withVersions;
    {
        ReportListModel::Batch batch(*model_);
        for (const Module& m : modules_) {
            ReportListModel::Row* row = model_->Append(&m);
            model_->SetText(row, kName, Qs(m.name));
            model_->SetText(row, kFolder, FolderOf(Qs(m.path)));
            model_->SetText(row, kCompany, Qs(m.company));
            model_->SetText(row, kVersion, Qs(m.version));
            model_->SetText(row, kDescription, Qs(m.description));
        }
    }
    emit ModulesShown();
    // Versions read with the map are final; otherwise, if the page came into sight during the
    // read, the fill starts now.
    if (withVersions) {
        emit VersionsShown();
    } else if (isVisible()) {
        FillVersions();
    }
}

void CModulePropertyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts the deferred fill for a list that is shown without its version columns.
    if (!versionsFilled_ && !modules_.empty()) {
        FillVersions();
    }
}

void CModulePropertyPage::FillVersions() {
    // One fill at a time; a second showEvent while it runs starts nothing.
    if (versionsBusy_) {
        return;
    }
    versionsBusy_ = true;
    const uint64_t generation = generation_;
    RunInBackground<std::vector<Module>>(
        this,
        [modules = modules_]() mutable {
            ReadVersions(modules);
            return modules;
        },
        [this, generation](std::vector<Module>& modules) {
            versionsBusy_ = false;
            // The size check guards the index mapping in ApplyVersions as well as the generation.
            if (generation == generation_ && modules.size() == modules_.size()) {
                ApplyVersions(modules);
            }
        });
}

void CModulePropertyPage::ApplyVersions(std::vector<Module>& modules) {
    ReportListModel::Batch batch(*model_);
    for (int i = 0; i < model_->RowCount(); ++i) {
        ReportListModel::Row* row = model_->RowAt(i);
        auto* target = const_cast<Module*>(static_cast<const Module*>(row->data));
        // The row's element offset in modules_ is its index in the copy: a row pointing at
        // modules_.data() + 3 takes modules[3], whatever order the rows are in.
        const Module& read = modules[static_cast<size_t>(target - modules_.data())];
        target->company = read.company;
        target->version = read.version;
        target->description = read.description;
        model_->SetText(row, kCompany, Qs(read.company));
        model_->SetText(row, kVersion, Qs(read.version));
        model_->SetText(row, kDescription, Qs(read.description));
    }
    versionsFilled_ = true;
    emit VersionsShown();
}
