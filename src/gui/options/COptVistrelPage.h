#pragma once

#include "gui/options/OptionsPage.h"

class NumberEdit;
class QCheckBox;

// The connections view: refresh and highlight times, names, logging, UDP ("Vistrel").
class COptVistrelPage : public OptionsPage {
    Q_OBJECT
public:
    explicit COptVistrelPage(QWidget* parent = nullptr);

    bool Validate() override;
    void Apply() override;
    int HelpContext() const override { return 0x200DC; }

private:
    QCheckBox* autoRefresh_;
    NumberEdit* refresh_;
    NumberEdit* highlight_;
    QCheckBox* convertPort_;
    QCheckBox* resolve_;
    QCheckBox* logging_;
    QCheckBox* logHostname_;
    QCheckBox* showUdp_;
    int refreshSeconds_ = 1;
    int highlightSeconds_ = 1;
};

// A time shown in whole seconds and stored in milliseconds: the stored value changes only
// when the seconds shown were changed, so 1500 ms stays 1500 ms when "1" is confirmed.
int MillisecondsFromSeconds(int seconds, int storedMilliseconds);
