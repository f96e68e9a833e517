/*
 * Builds the connections-view options page: auto-refresh with refresh and highlight times in
 * seconds, and five on/off switches. The times load as whole seconds from stored milliseconds.
 * Validate reads both fields, and Apply converts them back with MillisecondsFromSeconds and then
 * saves the group. The statistics page uses the same conversion.
 */
#include "gui/options/COptVistrelPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "gui/options/NumberEdit.h"

int MillisecondsFromSeconds(int seconds, int storedMilliseconds) {
    // Compares the seconds with the whole seconds the stored value shows as. A stored 1500 with
    // seconds 1 matches, since 1500 / 1000 is 1, so 1500 is kept; seconds 2 do not match and give
    // 2000.
    return seconds == storedMilliseconds / 1000 ? storedMilliseconds : seconds * 1000;
}

COptVistrelPage::COptVistrelPage(QWidget* parent) : OptionsPage(parent) {
    const VistrelSettings& v = Settings().vistrel;
    auto* layout = new QVBoxLayout(this);

    QGroupBox* refresh = AddGroup(1164, IDS_OPT_REFRESH);
    auto* refreshLayout = new QGridLayout(refresh);
    autoRefresh_ = AddCheck(refresh, 1168, IDS_OPT_AUTO_REFRESH);
    QLabel* refreshLabel = AddLabel(refresh, 1167, IDS_OPT_REFRESH_SEC);
    // Both times accept whole seconds from 1 to 3600.
    refresh_ = new NumberEdit(1, 3600, refresh);
    refresh_->setObjectName(QStringLiteral("c1165"));
    refreshLabel->setBuddy(refresh_->Edit());
    QLabel* highlightLabel = AddLabel(refresh, 1169, IDS_OPT_HIGHLIGHT_SEC);
    highlight_ = new NumberEdit(1, 3600, refresh);
    highlight_->setObjectName(QStringLiteral("c1170"));
    highlightLabel->setBuddy(highlight_->Edit());
    refreshLayout->addWidget(autoRefresh_, 0, 0, 1, 2);
    refreshLayout->addWidget(refreshLabel, 1, 0);
    refreshLayout->addWidget(refresh_, 1, 1);
    refreshLayout->addWidget(highlightLabel, 2, 0);
    refreshLayout->addWidget(highlight_, 2, 1);
    refreshLayout->setColumnStretch(1, 1);
    layout->addWidget(refresh);

    QGroupBox* general = AddGroup(1172, IDS_OPT_GENERAL);
    auto* generalLayout = new QVBoxLayout(general);
    convertPort_ = AddCheck(general, 1173, IDS_OPT_CONVERT_PORT);
    resolve_ = AddCheck(general, 1034, IDS_OPT_RESOLVE);
    logging_ = AddCheck(general, 1035, IDS_OPT_LOGGING);
    logHostname_ = AddCheck(general, 1036, IDS_OPT_LOG_HOSTNAME);
    showUdp_ = AddCheck(general, 1037, IDS_OPT_SHOW_UDP);
    for (QCheckBox* box : {convertPort_, resolve_, logging_, logHostname_, showUdp_}) {
        generalLayout->addWidget(box);
    }
    layout->addWidget(general);
    layout->addStretch();

    autoRefresh_->setChecked(v.autoRefresh.Get() != 0);
    // The division drops the remainder, so 2500 ms shows as 2.
    refresh_->SetValue(v.refresh.Get() / 1000);
    highlight_->SetValue(v.highlight.Get() / 1000);
    convertPort_->setChecked(v.convertPort.Get() != 0);
    resolve_->setChecked(v.resolve.Get() != 0);
    logging_->setChecked(v.logging.Get() != 0);
    logHostname_->setChecked(v.logHostname.Get() != 0);
    showUdp_->setChecked(v.showUdp.Get() != 0);
}

bool COptVistrelPage::Validate() {
    // The && stops at the first bad field, so the highlight time is read only after the refresh
    // time passes.
    return ReadNumber(refresh_, refreshSeconds_) && ReadNumber(highlight_, highlightSeconds_);
}

void COptVistrelPage::Apply() {
    VistrelSettings& v = Settings().vistrel;
    v.autoRefresh.Set(autoRefresh_->isChecked() ? 1 : 0);
    // Both times depend on the values Validate read; the stored value is passed in so that an
    // unchanged time keeps its milliseconds.
    v.refresh.Set(MillisecondsFromSeconds(refreshSeconds_, v.refresh.Get()));
    v.highlight.Set(MillisecondsFromSeconds(highlightSeconds_, v.highlight.Get()));
    v.convertPort.Set(convertPort_->isChecked() ? 1 : 0);
    v.resolve.Set(resolve_->isChecked() ? 1 : 0);
    v.logging.Set(logging_->isChecked() ? 1 : 0);
    v.logHostname.Set(logHostname_->isChecked() ? 1 : 0);
    v.showUdp.Set(showUdp_->isChecked() ? 1 : 0);
    Settings().SaveVistrel();
}
