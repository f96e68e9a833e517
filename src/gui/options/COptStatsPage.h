#pragma once

#include "gui/options/COptPage.h"

class COptNumberEdit;
class QCheckBox;

// The statistics page's refresh ("Statistics").
class COptStatsPage : public COptPage {
    Q_OBJECT
public:
    explicit COptStatsPage(QWidget* parent = nullptr);

    bool Validate() override;
    void Apply() override;
    int HelpContext() const override { return 0x200DD; }

private:
    QCheckBox* autoRefresh_;
    COptNumberEdit* interval_;
    int intervalSeconds_ = 1;
};
