/*
 * Declares the statistics options page; its Validate fills intervalSeconds_ from the field before
 * Apply converts it to milliseconds.
 */
#pragma once

#include "gui/options/OptionsPage.h"

class NumberEdit;
class QCheckBox;

// The statistics page's refresh ("Statistics").
class COptStatsPage : public OptionsPage {
    Q_OBJECT
public:
    explicit COptStatsPage(QWidget* parent = nullptr);

    bool Validate() override;
    void Apply() override;
    int HelpContext() const override { return 0x200DD; }

private:
    QCheckBox* autoRefresh_;
    NumberEdit* interval_;
    int intervalSeconds_ = 1;
};
