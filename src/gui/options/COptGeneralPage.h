#pragma once

#include "gui/options/OptionsPage.h"

class CExtEditBtn;
class NumberEdit;
class QCheckBox;
class QComboBox;
class QSoundEffect;

// Start, tray, country database, sound and update settings ("General").
class COptGeneralPage : public OptionsPage {
    Q_OBJECT
public:
    explicit COptGeneralPage(QWidget* parent = nullptr);
    ~COptGeneralPage() override;

    bool Validate() override;
    void Apply() override;
    int HelpContext() const override { return 0x200D9; }

    // Takes a chosen wave file: shows it and plays it once, at once.
    void TakeWaveFile(const QString& path);

private:
    void BrowseWaveFile();

    QCheckBox* startUp_;
    QCheckBox* minimize_;
    QCheckBox* minimizeWhenClose_;
    QCheckBox* hide_;
    QCheckBox* country_;
    QCheckBox* playSound_;
    CExtEditBtn* waveFile_;
    QCheckBox* checkUpdates_;
    NumberEdit* interval_;
    QComboBox* notifyWith_;
    QCheckBox* notifyNewProcess_;
    QSoundEffect* sound_ = nullptr;
    int intervalValue_ = 1;
};
