/*
 * Builds the statistics options page: an auto-refresh switch and a refresh interval shown in
 * seconds but stored in milliseconds. Validate reads the field into intervalSeconds_, and Apply
 * converts that value and saves the statistics settings.
 */
#include "gui/options/COptStatsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "gui/options/COptVistrelPage.h"
#include "gui/options/NumberEdit.h"

COptStatsPage::COptStatsPage(QWidget* parent) : OptionsPage(parent) {
    const StatisticsSettings& s = Settings().statistics;
    auto* layout = new QVBoxLayout(this);
    QGroupBox* refresh = AddGroup(1164, IDS_OPT_REFRESH);
    auto* refreshLayout = new QGridLayout(refresh);
    autoRefresh_ = AddCheck(refresh, 1168, IDS_OPT_AUTO_REFRESH);
    QLabel* label = AddLabel(refresh, 1167, IDS_OPT_REFRESH_SEC);
    interval_ = new NumberEdit(1, 3600, refresh);
    interval_->setObjectName(QStringLiteral("c1165"));
    label->setBuddy(interval_->Edit());
    refreshLayout->addWidget(autoRefresh_, 0, 0, 1, 2);
    refreshLayout->addWidget(label, 1, 0);
    refreshLayout->addWidget(interval_, 1, 1);
    refreshLayout->setColumnStretch(1, 1);
    layout->addWidget(refresh);
    layout->addStretch();

    autoRefresh_->setChecked(s.autoRefresh.Get() != 0);
    // The stored milliseconds are cut to whole seconds, so 1500 shows as 1.
    interval_->SetValue(s.interval.Get() / 1000);
}

bool COptStatsPage::Validate() {
    return ReadNumber(interval_, intervalSeconds_);
}

void COptStatsPage::Apply() {
    StatisticsSettings& s = Settings().statistics;
    s.autoRefresh.Set(autoRefresh_->isChecked() ? 1 : 0);
    // The stored milliseconds are kept when the seconds are unchanged: a stored 1500 with 1
    // confirmed stays 1500, while 2 becomes 2000.
    s.interval.Set(MillisecondsFromSeconds(intervalSeconds_, s.interval.Get()));
    Settings().SaveStatistics();
}
