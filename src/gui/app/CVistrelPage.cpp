/*
 * Builds the tab container: the connections, statistics, monitor and log pages in a tab widget,
 * above a status bar with six fixed panes and notes that are added on demand. The constructor
 * loads the page settings, makes the panes, creates and starts the log page, and points the
 * connections page's pipeline at the log. It then wires the pages' signals to the panes, the notes
 * and one another, and adds the tabs in the order of the Tab enum. It starts the connections page
 * last. The main window's Refresh, Options, Save Report and Update Status messages arrive through
 * the OnMsg slots. The destructor detaches the log from the pipeline.
 */
#include "gui/app/CVistrelPage.h"

#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/engine/ConnectionEntry.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/ConnectionLog.h"
#include "core/rules/CXmlDatabase.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/GuiText.h"
#include "gui/logging/CConLoggingPage.h"
#include "gui/logging/CReportSaver.h"
#include "gui/rules/CConMonitorPage.h"
#include "gui/stats/CStatsPage.h"

namespace {

constexpr const char* kTraceLocation = "CVistrelPage::OnInitDialog";
// One width for each of panes 0 to 5, in pixels at an average character width of 5.
constexpr int kPaneWidths[] = {65, 65, 85, 130, 95, 130};

// A status pane that asks for its width but gives it up when the window is narrow, so
// that the panes never decide how narrow the window can be.
class StatusPane : public QLabel {
public:
    explicit StatusPane(int preferredWidth) : preferredWidth_(preferredWidth) {}
    // A pane asks for at least its preferred width. Its minimum width of 0 lets the status bar
    // squeeze it away.
    QSize sizeHint() const override {
        const QSize base = QLabel::sizeHint();
        return {std::max(base.width(), preferredWidth_), base.height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    int preferredWidth_;
};

// The caption gets one space on each side, which widens the tab a little.
QString Caption(int textId) {
    return QStringLiteral(" %1 ").arg(QString::fromStdString(Text(textId)));
}

}  // namespace

CVistrelPage::CVistrelPage(QWidget* parent, ConnectionManager& manager, ConnectionLog& log)
    : CPageBase(parent), tabs_(new QTabWidget), statusBar_(new QStatusBar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_, 1);
    layout->addWidget(statusBar_);

    TraceLog::Instance().Write(kTraceLocation, "# Prepare form");
    Settings().LoadVistrel();

    statusBar_->setMinimumHeight(20);
    statusBar_->setSizeGripEnabled(false);
    // Pane widths are pixels at the small dialog font; a wider font widens them alike.
    const double scale = std::max(1.0, fontMetrics().averageCharWidth() / 5.0);
    for (int width : kPaneWidths) {
        auto* pane = new StatusPane(static_cast<int>(width * scale));
        pane->setTextFormat(Qt::PlainText);
        statusBar_->addWidget(pane);
        panes_ << pane;
    }

    TraceLog::Instance().Write(kTraceLocation, "  Create vistrel tabs...");
    // The log page comes first, since the connections page's pipeline is handed the log's writer
    // right after it.
    logPage_ = new CConLoggingPage(log, nullptr, manager.OwnerPidsAvailable());
    logPage_->Start();
    connectPage_ = new CConnectPage(manager);
    // Every connection event reaches the log while "Logging" is on.
    connectPage_->Pipeline().SetLog(&log.Writer(),
                                    [] { return Settings().vistrel.logging.Get() != 0; });
    connect(logPage_, &CConLoggingPage::LoggingToggled, this, &CVistrelPage::OnMsgUpdateStatus);
    connect(logPage_, &CConLoggingPage::LoggingTrouble, this, &CVistrelPage::ShowLoggingTrouble);
    monitorPage_ = new CConMonitorPage(manager, CXmlDatabase::Instance());
    connect(connectPage_, &CConnectPage::PaneTextChanged, this, &CVistrelPage::SetPaneText);
    connect(connectPage_, &CConnectPage::NoteTextChanged, this, &CVistrelPage::SetNoteText);
    connect(connectPage_, &CConnectPage::StatusMessage, statusBar_, &QStatusBar::showMessage);
    connect(connectPage_, &CConnectPage::AddToRulesRequested, this,
            [this](const ConnectionEntry& entry) {
                monitorPage_->AddRuleFromConnection(entry);
                tabs_->setCurrentWidget(monitorPage_);
            });
    connect(connectPage_, &CConnectPage::HideRequested, monitorPage_,
            &CConMonitorPage::HideConnection);
    statsPage_ = new CStatsPage;
    // The tabs are added in the order of the Tab enum, which ApplyTexts and OnMsgSaveReport use as
    // indices.
    tabs_->addTab(connectPage_, QString());
    tabs_->addTab(statsPage_, QString());
    tabs_->addTab(monitorPage_, QString());
    tabs_->addTab(logPage_, QString());
    tabs_->setDocumentMode(true);
    ApplyTexts();
    // Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the previous
    // one, wherever the focus is in the window (a list would take them as cursor keys).
    const std::pair<QKeySequence, int> steps[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto& [key, step] : steps) {
        auto* shortcut = new QShortcut(key, this);
        // `step` is copied into its own capture, because C++17 does not let a lambda capture a
        // structured binding.
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { StepTab(step); });
    }

    // The connections page starts only after its signals are connected, so its first pane and note
    // texts are not lost.
    connectPage_->Start();
    connectPage_->UpdateStatusBar();
    TraceLog::Instance().Write(kTraceLocation, "# Done.");
}

CVistrelPage::~CVistrelPage() {
    // No connection event reaches the log once the window goes.
    connectPage_->Pipeline().SetLog(nullptr);
}

void CVistrelPage::ShowLoggingTrouble(bool failing, const QString& why, quint64 dropped) {
    if (!failing) {
        // When logging recovers, the note reports how many lines were dropped and stays visible,
        // because its text is not empty.
        SetNoteText(kLogNote, Tr(IDS_LOG_WORKS_AGAIN).arg(dropped));
        return;
    }
    SetNoteText(kLogNote, Tr(IDS_LOG_LINES_LOST).arg(why), why);
    // Said once in a box; the note stays while lines are lost. The box does not wait for
    // an answer: logging goes on, and so does the program.
    if (!loggingTroubleShown_) {
        // The flag is never reset, so the warning box appears at most once for the life of the
        // page.
        loggingTroubleShown_ = true;
        auto* box = new QMessageBox(QMessageBox::Warning, Tr(IDS_TAB_LOG_MANAGER).trimmed(),
                                    Tr(IDS_LOG_LINES_LOST).arg(why), QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

void CVistrelPage::ApplyTexts() {
    tabs_->setTabText(kConnectionsTab, Caption(IDS_TAB_CONNECTIONS));
    tabs_->setTabText(kStatisticsTab, Caption(IDS_TAB_STATISTICS));
    tabs_->setTabText(kMonitorTab, Caption(IDS_TAB_MONITOR));
    tabs_->setTabText(kLogManagerTab, Caption(IDS_TAB_LOG_MANAGER));
    logPage_->ApplyTexts();
}

void CVistrelPage::StepTab(int step) {
    const int count = tabs_->count();
    if (count > 0) {
        // Adding `count` keeps the left operand non-negative. Example: with 4 tabs and tab 0
        // current, a step of -1 gives (0 - 1 + 4) % 4 = 3, the last tab.
        tabs_->setCurrentIndex((tabs_->currentIndex() + step + count) % count);
    }
}

QString CVistrelPage::PaneText(int pane) const {
    // An index outside 0 to 5 yields an empty string instead of failing.
    return pane >= 0 && pane < panes_.size() ? panes_[pane]->text() : QString();
}

void CVistrelPage::SetPaneText(int pane, const QString& text) {
    if (pane >= 0 && pane < panes_.size()) {
        panes_[pane]->setText(text);
    }
}

void CVistrelPage::SetNoteText(int note, const QString& text, const QString& toolTip) {
    // Notes are created up to the index asked for. Example: asking for note 2 with none yet adds
    // three hidden labels, which then keep their order at the right end.
    while (notes_.size() <= note) {
        auto* label = new StatusPane(0);
        label->setTextFormat(Qt::PlainText);
        label->hide();
        statusBar_->addPermanentWidget(label);
        notes_ << label;
    }
    QLabel* label = notes_[note];
    label->setText(text);
    label->setToolTip(toolTip);
    // Passing an empty text is how a note is hidden again.
    label->setVisible(!text.isEmpty());
}

QString CVistrelPage::NoteText(int note) const {
    return note >= 0 && note < notes_.size() ? notes_[note]->text() : QString();
}

void CVistrelPage::OnMsgRefresh() {
    // The connections are refreshed only while debug tool bit 1 is set.
    if (Settings().DebugToolEnabled(1) != 0) {
        connectPage_->RequestRefresh();  // the tables are read off the GUI thread
    }
    statsPage_->Refresh();  // checks its own bit (2)
}

void CVistrelPage::OnMsgOptions() {
    // Each page applies the new options itself. The log page only takes the grid colours again.
    connectPage_->OnOptionsChanged();
    statsPage_->OnOptionsChanged();
    logPage_->ApplyGridColors();
}

void CVistrelPage::OnMsgSaveReport(const QString& path) {
    // The statistics tab saves its own report; every other tab the connections list.
    const bool saved = tabs_->currentIndex() == kStatisticsTab
                           ? statsPage_->SaveReport(path)
                           : ReportSaver::SaveViewReport(
                                 this, *connectPage_->List(),
                                 QString::fromStdString(Text(IDS_REPORT_CONNECTIONS)), path);
    // A failed save shows nothing here. A successful one shows the path for 5000 ms.
    if (saved) {
        statusBar_->showMessage(
            QString::fromStdString(Text(IDS_REPORT_SAVED)) + QStringLiteral(": ") + path, 5000);
    }
}

void CVistrelPage::OnMsgUpdateStatus() {
    connectPage_->UpdateStatusBar();
}
