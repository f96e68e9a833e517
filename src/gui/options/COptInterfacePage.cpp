#include "gui/options/COptInterfacePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "gui/options/COptColorButton.h"

namespace {

QColor ToColor(ColorRef colour) {
    return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

ColorRef ToColorRef(const QColor& color) {
    return Rgb(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
               static_cast<uint8_t>(color.blue()));
}

}  // namespace

COptInterfacePage::COptInterfacePage(QWidget* parent) : COptPage(parent) {
    const GeneralSettings& g = Settings().general;
    auto* layout = new QVBoxLayout(this);
    auto makeColor = [this](QWidget* owner, int id, int textId, ColorRef current,
                            ColorRef fallback) {
        auto* button = new COptColorButton(owner);
        button->setObjectName(QStringLiteral("c%1").arg(id));
        button->setText(Tr(textId));
        button->SetDefaultColor(ToColor(fallback));
        button->SetColor(ToColor(current));
        return button;
    };

    QGroupBox* grid = AddGroup(1158, 284);
    auto* gridLayout = new QGridLayout(grid);
    useGrid_ = AddCheck(grid, 1159, 287);
    useGrid_->setChecked(g.useGridColors.Get() != 0);
    grid1_ = makeColor(grid, 1160, 288, g.gridColor1.Get(), Rgb(240, 235, 235));
    grid2_ = makeColor(grid, 1161, 289, g.gridColor2.Get(), Rgb(255, 255, 255));
    gridLayout->addWidget(useGrid_, 0, 0, 1, 3);
    gridLayout->addWidget(grid1_, 1, 0);
    gridLayout->addWidget(grid2_, 1, 1);
    gridLayout->setColumnStretch(2, 1);
    layout->addWidget(grid);

    QGroupBox* highlight = AddGroup(1162, 285);
    auto* highlightLayout = new QGridLayout(highlight);
    newItem_ = makeColor(highlight, 1163, 290, g.clrNew.Get(), Rgb(224, 240, 224));
    oldItem_ = makeColor(highlight, 1164, 291, g.clrOld.Get(), Rgb(248, 224, 224));
    highlightLayout->addWidget(newItem_, 0, 0);
    highlightLayout->addWidget(oldItem_, 0, 1);
    highlightLayout->setColumnStretch(2, 1);
    layout->addWidget(highlight);

    QGroupBox* theme = AddGroup(1200, 286);
    auto* themeLayout = new QVBoxLayout(theme);
    theme_ = new QComboBox(theme);
    theme_->setObjectName(QStringLiteral("c1199"));
    theme_->addItems({Tr(292), Tr(293), Tr(294)});
    const int current = g.theme.Get();
    theme_->setCurrentIndex(current >= 0 && current < theme_->count() ? current : -1);
    themeLayout->addWidget(theme_);
    layout->addWidget(theme);
    layout->addStretch();
}

void COptInterfacePage::Apply() {
    GeneralSettings& g = Settings().general;
    g.useGridColors.Set(useGrid_->isChecked() ? 1 : 0);
    g.gridColor1.Set(ToColorRef(grid1_->Color()));
    g.gridColor2.Set(ToColorRef(grid2_->Color()));
    g.clrNew.Set(ToColorRef(newItem_->Color()));
    g.clrOld.Set(ToColorRef(oldItem_->Color()));
    g.theme.Set(theme_->currentIndex());  // -1 when nothing is selected
    Settings().SaveGeneral();
}
