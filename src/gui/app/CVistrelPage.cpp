#include "gui/app/CVistrelPage.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app/SettingsStore.h"
#include "core/app/TraceLog.h"
#include "core/lang/Translator.h"
#include "gui/connections/CConnectPage.h"
#include "gui/controls/CExtReportCtrl.h"
#include "gui/logging/CConLoggingPage.h"
#include "gui/logging/CReportSaver.h"

namespace {

constexpr const char* kTraceLocation = "CVistrelPage::OnInitDialog";
constexpr int kPaneWidths[] = {65, 65, 85, 130, 95, 130};

QString Caption(int textId) {
    return QStringLiteral(" %1 ").arg(QString::fromStdString(Text(textId)));
}

}  // namespace

CVistrelPage::CVistrelPage(QWidget* parent, ConnectionManager& manager)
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
        auto* pane = new QLabel;
        pane->setMinimumWidth(static_cast<int>(width * scale));
        pane->setTextFormat(Qt::PlainText);
        statusBar_->addWidget(pane);
        panes_ << pane;
    }

    TraceLog::Instance().Write(kTraceLocation, "  Create vistrel tabs...");
    // The monitor and statistics pages come with their own work; their tabs hold empty
    // pages until then.
    logPage_ = new CConLoggingPage;
    logPage_->Start();
    connectPage_ = new CConnectPage(this, manager);
    connectPage_->SetLogListener(logPage_);
    connect(logPage_, &CConLoggingPage::LoggingToggled, this, &CVistrelPage::OnMsgUpdateStatus);
    monitorPage_ = new CPageBase;
    statsPage_ = new CPageBase;
    tabs_->addTab(connectPage_, QString());
    tabs_->addTab(statsPage_, QString());
    tabs_->addTab(monitorPage_, QString());
    tabs_->addTab(logPage_, QString());
    tabs_->setDocumentMode(true);
    ApplyTexts();

    connectPage_->Start();
    connectPage_->UpdateStatusBar();
    TraceLog::Instance().Write(kTraceLocation, "# Done.");
}

CVistrelPage::~CVistrelPage() {
    // The connections page's last events still reach the log before it goes.
    connectPage_->SetLogListener(nullptr);
}

void CVistrelPage::ApplyTexts() {
    tabs_->setTabText(kConnectionsTab, Caption(329));
    tabs_->setTabText(kStatisticsTab, Caption(765));
    tabs_->setTabText(kMonitorTab, Caption(330));
    tabs_->setTabText(kLogManagerTab, Caption(331));
    logPage_->ApplyTexts();
}

QString CVistrelPage::PaneText(int pane) const {
    return pane >= 0 && pane < panes_.size() ? panes_[pane]->text() : QString();
}

void CVistrelPage::SetPaneText(int pane, const QString& text) {
    if (pane >= 0 && pane < panes_.size()) {
        panes_[pane]->setText(text);
    }
}

void CVistrelPage::OnMsgRefresh() {
    if (Settings().DebugToolEnabled(1) != 0) {
        connectPage_->Refresh();
    }
    // Bit 1 belongs to the statistics page, which refreshes nothing yet.
}

void CVistrelPage::OnMsgOptions() {
    connectPage_->OnOptionsChanged();
    logPage_->ApplyGridColors();
}

void CVistrelPage::OnMsgSaveReport(const QString& path) {
    // The statistics tab saves its own report; every other tab the connections list.
    if (tabs_->currentIndex() == kStatisticsTab && statsPage_->SaveReport(path)) {
        return;
    }
    if (ReportSaver::SaveViewReport(this, *connectPage_->List(), QString::fromStdString(Text(356)),
                                    path)) {
        statusBar_->showMessage(QString::fromStdString(Text(776)) + QStringLiteral(": ") + path,
                                5000);
    }
}

void CVistrelPage::OnMsgUpdateStatus() {
    connectPage_->UpdateStatusBar();
}
