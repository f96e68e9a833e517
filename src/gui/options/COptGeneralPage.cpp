/*
 * Builds the General options page in three groups (start and sound, updates, rule notifications),
 * fills each control from the general settings when it is constructed, and writes them back on
 * Apply. Validate must run before Apply: it reads the interval field into intervalValue_, which is
 * what Apply stores, so skipping Validate would write the default of 1. Apply only sets values and
 * does not persist them. The wave file field's button opens a file dialog and plays the chosen
 * file at once, through a sound object the page creates on first use.
 */
#include "gui/options/COptGeneralPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSoundEffect>
#include <QUrl>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "gui/controls/CExtEditBtn.h"
#include "gui/controls/SoundLoad.h"
#include "gui/options/NumberEdit.h"

COptGeneralPage::COptGeneralPage(QWidget* parent) : OptionsPage(parent) {
    const GeneralSettings& g = Settings().general;
    auto* layout = new QVBoxLayout(this);

    QGroupBox* general = AddGroup(1172, IDS_OPT_GENERAL);
    auto* generalLayout = new QGridLayout(general);
    startUp_ = AddCheck(general, 1180, IDS_OPT_RUN_AT_LOGON);
    minimize_ = AddCheck(general, 1177, IDS_OPT_START_MINIMIZED);
    minimizeWhenClose_ = AddCheck(general, 1080, IDS_OPT_MINIMIZE_ON_CLOSE);
    hide_ = AddCheck(general, 1064, IDS_OPT_HIDE_FROM_TASKBAR);
    country_ = AddCheck(general, 1178, IDS_OPT_LOAD_COUNTRIES);
    playSound_ = AddCheck(general, 1086, IDS_OPT_PLAY_SOUND);
    waveFile_ = new CExtEditBtn(general);
    waveFile_->setObjectName(QStringLiteral("c1179"));
    // The five plain boxes each span both columns of rows 0 to 4, and the loop leaves row at 5,
    // where the sound box and the file field share a line.
    int row = 0;
    for (QCheckBox* box : {startUp_, minimize_, minimizeWhenClose_, hide_, country_}) {
        generalLayout->addWidget(box, row++, 0, 1, 2);
    }
    generalLayout->addWidget(playSound_, row, 0);
    generalLayout->addWidget(waveFile_, row, 1);
    generalLayout->setColumnStretch(1, 1);
    layout->addWidget(general);

    QGroupBox* updates = AddGroup(1173, IDS_OPT_UPDATES);
    auto* updatesLayout = new QGridLayout(updates);
    checkUpdates_ = AddCheck(updates, 1087, IDS_OPT_CHECK_UPDATES);
    QLabel* intervalLabel = AddLabel(updates, 1181, IDS_OPT_CHECK_INTERVAL);
    // Accepts whole numbers from 1 to 30; the value reaches intervalValue_ only through Validate.
    interval_ = new NumberEdit(1, 30, updates);
    interval_->setObjectName(QStringLiteral("c1182"));
    intervalLabel->setBuddy(interval_->Edit());
    updatesLayout->addWidget(checkUpdates_, 0, 0, 1, 2);
    updatesLayout->addWidget(intervalLabel, 1, 0);
    updatesLayout->addWidget(interval_, 1, 1);
    updatesLayout->setColumnStretch(1, 1);
    layout->addWidget(updates);

    // Rule messages: the popup window, a desktop notification, or both.
    QGroupBox* notify = AddGroup(1290, IDS_OPT_NOTIFY_GROUP);
    auto* notifyLayout = new QGridLayout(notify);
    QLabel* notifyLabel = AddLabel(notify, 1291, IDS_OPT_NOTIFY_AS);
    notifyWith_ = new QComboBox(notify);
    notifyWith_->setObjectName(QStringLiteral("c1292"));
    notifyWith_->addItems(
        {Tr(IDS_OPT_NOTIFY_POPUP), Tr(IDS_OPT_NOTIFY_DESKTOP), Tr(IDS_OPT_NOTIFY_BOTH)});
    notifyLabel->setBuddy(notifyWith_);
    notifyNewProcess_ = AddCheck(notify, 1293, IDS_OPT_NOTIFY_NEW_PROCESS);
    notifyLayout->addWidget(notifyLabel, 0, 0);
    notifyLayout->addWidget(notifyWith_, 0, 1);
    notifyLayout->addWidget(notifyNewProcess_, 1, 0, 1, 2);
    notifyLayout->setColumnStretch(1, 1);
    layout->addWidget(notify);
    layout->addStretch();

    startUp_->setChecked(g.startUp.Get() != 0);
    minimize_->setChecked(g.minimize.Get() != 0);
    minimizeWhenClose_->setChecked(g.minimizeWhenClose.Get() != 0);
    hide_->setChecked(g.hide.Get() != 0);
    country_->setChecked(g.country.Get() != 0);
    playSound_->setChecked(g.playSound.Get() != 0);
    waveFile_->setText(QString::fromStdString(g.waveFile.Get()));
    checkUpdates_->setChecked(g.checkUpdates.Get() != 0);
    interval_->SetValue(g.checkInterval.Get());
    const int with = g.notifyWith.Get();
    // A stored index outside the three items falls back to the third one, so stored values of 5 or
    // -1 both select index 2.
    notifyWith_->setCurrentIndex(with >= 0 && with < notifyWith_->count() ? with : 2);
    notifyNewProcess_->setChecked(g.notifyNewProcess.Get() != 0);

    connect(waveFile_, &CExtEditBtn::SelectRequested, this, &COptGeneralPage::BrowseWaveFile);
}

bool COptGeneralPage::Validate() {
    return ReadNumber(interval_, intervalValue_);
}

void COptGeneralPage::Apply() {
    GeneralSettings& g = Settings().general;
    g.startUp.Set(startUp_->isChecked() ? 1 : 0);
    g.minimize.Set(minimize_->isChecked() ? 1 : 0);
    g.minimizeWhenClose.Set(minimizeWhenClose_->isChecked() ? 1 : 0);
    g.hide.Set(hide_->isChecked() ? 1 : 0);
    g.country.Set(country_->isChecked() ? 1 : 0);
    g.playSound.Set(playSound_->isChecked() ? 1 : 0);
    g.waveFile.Set(waveFile_->text().toStdString());
    g.checkUpdates.Set(checkUpdates_->isChecked() ? 1 : 0);
    g.checkInterval.Set(intervalValue_);
    g.notifyWith.Set(notifyWith_->currentIndex());
    g.notifyNewProcess.Set(notifyNewProcess_->isChecked() ? 1 : 0);
    // Saved by the interface page, which comes next, and by the main window after OK.
}

COptGeneralPage::~COptGeneralPage() {
    // Hands the sound object to FinishSoundLoad before the page goes; it is still null if no file
    // was ever taken.
    FinishSoundLoad(sound_);
}

void COptGeneralPage::BrowseWaveFile() {
    // The dialog starts from the field's current text; a cancelled dialog returns an empty path,
    // which leaves the field as it was.
    const QString path =
        QFileDialog::getOpenFileName(nullptr, QString(), waveFile_->text(),
                                     QStringLiteral("Windows PCM (*.wav *.WAV);;All files (*)"));
    if (!path.isEmpty()) {
        TakeWaveFile(path);
    }
}

void COptGeneralPage::TakeWaveFile(const QString& path) {
    // The object is created once, on the first file taken, and is parented to the page so it lives
    // as long as the page does; later files reuse it with a new source.
    if (!sound_) {
        sound_ = new QSoundEffect(this);
    }
    sound_->setSource(QUrl::fromLocalFile(path));
    sound_->play();  // returns at once; a file that cannot be played stays silent
    waveFile_->setText(path);
}
