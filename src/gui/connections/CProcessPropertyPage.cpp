/*
 * Shows the process that owns a connection: name with PID, folder, the six package strings of its
 * executable, creation time and priority, plus unit fields and traffic rates set by the caller.
 * ShowProcess reads the facts through ReadFacts on a background thread and Apply writes them to
 * the fields, keeps them in facts_ and enables the commands. A generation counter lets only the
 * latest request be applied. ShowUnit and ShowTraffic write their own fields straight from their
 * arguments and don't depend on facts_. The tool bar commands use facts_, so they act on the
 * process last applied.
 */
#include "gui/connections/CProcessPropertyPage.h"

#include <QAction>
#include <QDateTime>
#include <QFormLayout>
#include <QLocale>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "core/app/SettingsStore.h"
#include "core/engine/CModuleVersion.h"
#include "core/engine/CgroupUnit.h"
#include "core/engine/ProcessInfo.h"
#include "core/engine/ProcessTraffic.h"
#include "core/engine/TrafficText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/connections/BackgroundTask.h"
#include "gui/connections/ConnectionControlCommands.h"
#include "gui/connections/FileInfoDialog.h"
#include "gui/connections/PageToolBar.h"
#include "gui/connections/ShellCommands.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtScrollableDialog.h"
#include "gui/controls/GuiText.h"
#include "platform/ConnectionTables.h"
#include "platform/ProcessFacts.h"

namespace {

// Label text of each field; the legal notice label keeps its own caption.
constexpr int kLabels[CProcessPropertyPage::kFieldCount] = {
    IDS_PROC_NAME,          IDS_PROC_PATH,
    IDS_PROC_PRODUCT_NAME,  IDS_PROC_PRODUCT_VERSION,
    IDS_PROC_COMPANY_NAME,  0,
    IDS_PROC_DESCRIPTION,   IDS_PROC_FILE_VERSION,
    IDS_PROC_CREATION_TIME, IDS_PROC_PRIORITY,
    IDS_COL_UNIT,           IDS_PROP_CGROUP,
    IDS_PROP_CONTAINER,     IDS_PROC_SEND_RATE,
    IDS_PROC_RECEIVE_RATE};
// Same order as Facts::version and as the versionFields array in Apply.
constexpr const char* kVersionKeys[6] = {"ProductName",    "ProductVersion",  "CompanyName",
                                         "LegalCopyright", "FileDescription", "FileVersion"};
// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ULL;

}  // namespace

// Maps a platform priority class to its translated text; any value not listed gives the "unknown"
// text.
QString PriorityText(uint32_t priorityClass) {
    switch (priorityClass) {
        case platform::kPriorityNormal:
            return Tr(IDS_PRIORITY_NORMAL);
        case platform::kPriorityIdle:
            return Tr(IDS_PRIORITY_IDLE);
        case platform::kPriorityHigh:
            return Tr(IDS_PRIORITY_HIGH);
        case platform::kPriorityRealtime:
            return Tr(IDS_PRIORITY_REALTIME);
        case platform::kPriorityBelowNormal:
            return Tr(IDS_PRIORITY_BELOW_NORMAL);
        default:
            return Tr(IDS_PRIORITY_UNKNOWN);
    }
}

QString CreationTimeText(uint64_t fileTime) {
    // Converts to milliseconds since 1970: a fileTime of kEpochDifference + 10,000,000 gives 1000
    // ms, one second after the epoch in UTC, then shown as local time.
    const auto ms = static_cast<qint64>((fileTime - kEpochDifference) / 10000);
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(),
                                 QStringLiteral("dd MMM yyyy, HH:mm:ss"));
}

CProcessPropertyPage::CProcessPropertyPage(ConnectionControlCommands* commands, QWidget* parent)
    : QWidget(parent), commands_(commands), toolBar_(new QToolBar) {
    setObjectName(QStringLiteral("CProcessPropertyPage"));
    toolBar_->setIconSize(QSize(16, 16));
    auto add = [this](Command command, const char* theme, QStyle::StandardPixmap fallback,
                      int tipTextId) {
        return AddPageCommand(toolBar_, command, theme, fallback, tipTextId);
    };
    connect(add(kTerminate, "process-stop", QStyle::SP_BrowserStop, IDS_TIP_TERMINATE_PROCESS),
            &QAction::triggered, this, [this] {
                // A start time of 0 means no process is known; the start time goes with the PID so
                // the command can act only on that same process.
                if (facts_.startTime != 0) {
                    commands_->Terminate(facts_.pid, facts_.startTime);
                }
            });
    connect(add(kOpenFolder, "folder-open", QStyle::SP_DirOpenIcon, IDS_TIP_OPEN_FOLDER),
            &QAction::triggered, this, [this] {
                if (!facts_.path.empty()) {
                    ShowInFileManager(QString::fromStdString(facts_.path), this);
                }
            });
    connect(add(kFileProperties, "document-properties", QStyle::SP_FileDialogInfoView,
                IDS_TIP_FILE_PROPERTIES),
            &QAction::triggered, this, [this] {
                if (!facts_.path.empty()) {
                    FileInfoDialog::ShowFor(QString::fromStdString(facts_.path), this);
                }
            });
    connect(add(kWebSearch, "system-search", QStyle::SP_FileDialogContentsView, IDS_TIP_WEB_SEARCH),
            &QAction::triggered, this, [this] {
                if (!FileName().isEmpty()) {
                    OpenWithDesktop(WebSearchUrl(FileName(), Settings().WebSearchAddress()), this);
                }
            });

    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A label id of 0 (the legal notice field) takes the literal caption instead of a translated
    // one.
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i] = new CExtReadOnlyEdit;
        form->addRow(kLabels[i] != 0 ? Tr(kLabels[i]) : QStringLiteral("Legal Copyright"),
                     fields_[i]);
    }
    // The tool bar stays; a low pane scrolls the ten rows instead of squeezing them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar_);
    auto* scroll = new CExtScrollableDialog(content);
    // The scroll area keeps at least the first two rows in sight.
    scroll->SetMinimumVisible(FirstRowsHeight(*form, *fields_[0], 2));
    layout->addWidget(scroll, 1);
    // facts_ still has a start time of 0 here, so every command starts disabled.
    UpdateCommands();
}

QAction* CProcessPropertyPage::CommandAction(Command command) const {
    return FindPageCommand(toolBar_, command);
}

QString CProcessPropertyPage::FileName() const {
    return QString::fromStdString(facts_.name);
}

CProcessPropertyPage::Facts CProcessPropertyPage::ReadFacts(uint32_t pid, uint64_t startTime) {
    Facts facts;
    facts.pid = pid;
    ProcessInfo process(pid);
    // The process is read in full here, unlike the map-only read on the module page.
    process.LoadFacts(true);
    // No name, path or version is filled for a process that is gone or not the one asked for; only
    // the PID stays.
    if (process.StartTime() == 0 || (startTime != 0 && process.StartTime() != startTime)) {
        return facts;  // gone, or the PID now names another process: none of its facts
    }
    facts.startTime = process.StartTime();
    facts.name = process.Name();
    facts.path = process.Path();
    facts.priorityClass = process.PriorityClass();
    facts.timesValid = process.TimesValid();
    facts.creationTime = process.CreationTime();
    CModuleVersion version;
    // When the file has no version data, all six strings stay empty.
    if (version.LoadFileVersion(facts.path)) {
        for (int i = 0; i < 6; ++i) {
            facts.version[i] = version.GetStringValue(kVersionKeys[i]);
        }
    }
    return facts;
}

void CProcessPropertyPage::ShowProcess(uint32_t pid, uint64_t startTime) {
    // Repeating the pending request starts no second read.
    if (pid == pid_ && startTime == requestedStart_) {
        return;
    }
    pid_ = pid;
    requestedStart_ = startTime;
    // The callback applies its facts only if no later ShowProcess has bumped generation_ in
    // between.
    const uint64_t generation = ++generation_;
    RunInBackground<Facts>(
        this, [pid, startTime] { return ReadFacts(pid, startTime); },
        [this, generation](Facts& facts) {
            if (generation == generation_) {  // a later selection wins
                Apply(facts);
            }
        });
}

void CProcessPropertyPage::ShowUnit(uint32_t unit) {
    // Display-safe already; the fields show plain text.
    const CgroupUnit& shown = CgroupUnitTable::Instance().Get(unit);
    for (const auto& [field, text] :
         {std::pair{kUnit, &shown.name}, std::pair{kControlGroup, &shown.path},
          std::pair{kContainer, &shown.container}}) {
        fields_[field]->setText(QString::fromStdString(*text));
        // Shows the start of a long path or name rather than its end.
        fields_[field]->setCursorPosition(0);
    }
}

void CProcessPropertyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit Revealed();
}

void CProcessPropertyPage::ShowTraffic(const ProcessTraffic& traffic) {
    const std::string& unknown = UnknownTrafficText();
    for (const auto& [field, rate] :
         {std::pair{kSendRate, traffic.sendRate}, std::pair{kReceiveRate, traffic.receiveRate}}) {
        const QString text =
            QString::fromStdString(traffic.RatesKnown() ? RateText(rate) : unknown);
        // A refresh that leaves a rate unchanged does not rewrite the field, so the cursor and any
        // selection in it stay.
        if (fields_[field]->text() != text) {
            fields_[field]->setText(text);
        }
    }
}

void CProcessPropertyPage::Apply(const Facts& facts) {
    facts_ = facts;
    // A socket whose owner cannot be seen has no PID worth printing: "N/A" alone.
    const QString pidText =
        facts.pid == platform::kUnknownPid ? QString() : QStringLiteral(" [ %1 ]").arg(facts.pid);
    const bool known = facts.startTime != 0;
    fields_[kName]->setText((known ? QString::fromStdString(facts.name) : Tr(IDS_NOT_AVAILABLE)) +
                            pidText);
    // Icons come from the cache keyed by executable path; an unknown process gets an empty icon.
    fields_[kName]->SetIcon(known ? icons_.Icon(QString::fromStdString(facts.path)) : QIcon());
    fields_[kPath]->setText(FolderOf(QString::fromStdString(facts.path)));
    const Field versionFields[6] = {kProduct, kProductVersion, kCompany,
                                    kLegal,   kDescription,    kFileVersion};
    for (int i = 0; i < 6; ++i) {
        fields_[versionFields[i]]->setText(QString::fromStdString(facts.version[i]));
    }
    // A creation time is shown only for a known process whose times were read.
    fields_[kCreationTime]->setText(known && facts.timesValid ? CreationTimeText(facts.creationTime)
                                                              : Tr(IDS_NOT_AVAILABLE));
    fields_[kPriority]->setText(PriorityText(facts.priorityClass));
    // Resets the cursor in every field from name to priority; the unit fields are handled by
    // ShowUnit and the rates are left alone.
    for (int i = kName; i < kUnit; ++i) {
        fields_[i]->setCursorPosition(0);
    }
    UpdateCommands();
    emit Shown();
}

void CProcessPropertyPage::UpdateCommands() {
    // Terminate needs only a known process; the folder and properties commands also need a path,
    // the web search a name.
    const bool known = facts_.startTime != 0;
    CommandAction(kTerminate)->setEnabled(known);
    CommandAction(kOpenFolder)->setEnabled(known && !facts_.path.empty());
    CommandAction(kFileProperties)->setEnabled(known && !facts_.path.empty());
    CommandAction(kWebSearch)->setEnabled(known && !facts_.name.empty());
}
