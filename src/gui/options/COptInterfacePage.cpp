/*
 * Builds the interface options page: a switch and two colour buttons for alternating list rows,
 * two buttons for new and closed rows, and a theme choice. Each colour button holds both the
 * colour the lists use now and the current theme's own colour. Apply stores the switch, the four
 * colours and the theme index in the general settings, then saves that whole group.
 */
#include "gui/options/COptInterfacePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "core/app/SettingsStore.h"
#include "core/lang/TextIds.h"
#include "gui/controls/ThemeManager.h"
#include "gui/options/ColorButton.h"

namespace {

ColorRef ToColorRef(const QColor& color) {
    // Only red, green and blue are kept, so alpha is dropped; each channel already lies between 0
    // and 255.
    return Rgb(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
               static_cast<uint8_t>(color.blue()));
}

}  // namespace

COptInterfacePage::COptInterfacePage(QWidget* parent) : OptionsPage(parent) {
    const GeneralSettings& g = Settings().general;
    auto* layout = new QVBoxLayout(this);
    // The buttons show the colours the lists use now; the theme's own is their default.
    auto makeColor = [this](QWidget* owner, int id, int textId, ThemeManager::ListColor which) {
        auto* button = new ColorButton(owner);
        button->setObjectName(QStringLiteral("c%1").arg(id));
        button->setText(Tr(textId));
        button->SetDefaultColor(ThemeManager::ThemeColor(ThemeManager::Current(), which));
        button->SetColor(ThemeManager::Effective(which));
        return button;
    };

    QGroupBox* grid = AddGroup(1158, IDS_OPT_GRID);
    auto* gridLayout = new QGridLayout(grid);
    useGrid_ = AddCheck(grid, 1159, IDS_OPT_COLOR_GRID);
    // Only the switch is loaded from the settings here; the colour buttons take their colours from
    // ThemeManager instead.
    useGrid_->setChecked(g.useGridColors.Get() != 0);
    grid1_ = makeColor(grid, 1160, IDS_OPT_GRID_COLOR1, ThemeManager::ListColor::Row);
    grid2_ = makeColor(grid, 1161, IDS_OPT_GRID_COLOR2, ThemeManager::ListColor::AlternateRow);
    gridLayout->addWidget(useGrid_, 0, 0, 1, 3);
    gridLayout->addWidget(grid1_, 1, 0);
    gridLayout->addWidget(grid2_, 1, 1);
    gridLayout->setColumnStretch(2, 1);
    layout->addWidget(grid);

    QGroupBox* highlight = AddGroup(1162, IDS_OPT_HIGHLIGHT);
    auto* highlightLayout = new QGridLayout(highlight);
    newItem_ = makeColor(highlight, 1163, IDS_OPT_NEW_ITEM, ThemeManager::ListColor::NewRow);
    oldItem_ = makeColor(highlight, 1164, IDS_OPT_OLD_ITEM, ThemeManager::ListColor::ClosedRow);
    highlightLayout->addWidget(newItem_, 0, 0);
    highlightLayout->addWidget(oldItem_, 0, 1);
    highlightLayout->setColumnStretch(2, 1);
    layout->addWidget(highlight);

    QGroupBox* theme = AddGroup(1200, IDS_OPT_THEME);
    auto* themeLayout = new QVBoxLayout(theme);
    theme_ = new QComboBox(theme);
    theme_->setObjectName(QStringLiteral("c1199"));
    theme_->addItems({Tr(IDS_OPT_THEME_LIGHT), Tr(IDS_OPT_THEME_SYSTEM), Tr(IDS_OPT_THEME_DARK)});
    const int current = g.theme.Get();
    // A stored index outside the three themes selects nothing, and Apply then writes -1 back.
    theme_->setCurrentIndex(current >= 0 && current < theme_->count() ? current : -1);
    themeLayout->addWidget(theme_);
    layout->addWidget(theme);
    layout->addStretch();
}

void COptInterfacePage::Apply() {
    GeneralSettings& g = Settings().general;
    g.useGridColors.Set(useGrid_->isChecked() ? 1 : 0);
    // A colour left at the theme's own stays "the theme's own" for every other theme.
    auto store = [](ColorSetting& setting, ThemeManager::ListColor which, const QColor& shown) {
        setting.Set(ToColorRef(ThemeManager::ToStore(which, shown)));
    };
    // Row and AlternateRow go to gridColor1 and gridColor2, and NewRow and ClosedRow go to clrNew
    // and clrOld, the same pairing the constructor used.
    store(g.gridColor1, ThemeManager::ListColor::Row, grid1_->Color());
    store(g.gridColor2, ThemeManager::ListColor::AlternateRow, grid2_->Color());
    store(g.clrNew, ThemeManager::ListColor::NewRow, newItem_->Color());
    store(g.clrOld, ThemeManager::ListColor::ClosedRow, oldItem_->Color());
    g.theme.Set(theme_->currentIndex());  // -1 when nothing is selected
    // This saves the general group as a whole, so the values the general page set just before are
    // persisted by this one call.
    Settings().SaveGeneral();
}
