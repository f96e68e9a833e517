/*
 * Declares the options page for grid colours, new and closed row colours and the theme; it has no
 * field that can fail, so Validate always returns true.
 */
#pragma once

#include "gui/options/OptionsPage.h"

class ColorButton;
class QCheckBox;
class QComboBox;

// Grid and highlight colours and the theme ("General").
class COptInterfacePage : public OptionsPage {
    Q_OBJECT
public:
    explicit COptInterfacePage(QWidget* parent = nullptr);

    bool Validate() override { return true; }
    void Apply() override;
    int HelpContext() const override { return 0x200DA; }

private:
    QCheckBox* useGrid_;
    ColorButton* grid1_;
    ColorButton* grid2_;
    ColorButton* newItem_;
    ColorButton* oldItem_;
    QComboBox* theme_;
};
