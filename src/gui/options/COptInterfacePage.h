#pragma once

#include "gui/options/COptPage.h"

class COptColorButton;
class QCheckBox;
class QComboBox;

// Grid and highlight colours and the theme ("General").
class COptInterfacePage : public COptPage {
    Q_OBJECT
public:
    explicit COptInterfacePage(QWidget* parent = nullptr);

    bool Validate() override { return true; }
    void Apply() override;
    int HelpContext() const override { return 0x200DA; }

private:
    QCheckBox* useGrid_;
    COptColorButton* grid1_;
    COptColorButton* grid2_;
    COptColorButton* newItem_;
    COptColorButton* oldItem_;
    QComboBox* theme_;
};
