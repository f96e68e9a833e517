/*
 * Switches the whole application's style and palette among the light Fusion, platform and dark
 * themes, and decides which colour each list uses under the current theme. Init copies the
 * platform style's name and palette into function-local statics before Apply first replaces them,
 * so theme 1 can bring them back later. Apply records the theme in a file-level variable that
 * Effective, Grid and ToStore read. A colour setting that still holds its built-in value resolves
 * to the current theme's own colour, and ToStore turns a shown colour that equals the theme's
 * colour back into that built-in value.
 */
#include "gui/controls/ThemeManager.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "core/app/SettingsStore.h"
#include "gui/controls/GuiText.h"

namespace {

// Only this value gets the dark style and palette; 1 is the platform theme, and every other value
// falls to the default branch of Apply.
constexpr int kDarkTheme = 2;
// Written only by Apply and read by Current, Effective and ToStore, so all of them work on the
// light default until the first Apply.
int currentTheme = 0;

// Fusion draws a check box's frame a shade darker than the window, which vanishes on a
// dark base; this style draws a frame that stands out from both.
class DarkStyle : public QProxyStyle {
public:
    // The proxy owns the Fusion style it wraps, so everything except the extra frame below is
    // drawn as Fusion draws it.
    DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Fusion draws first, and the frame is stroked on top of it, so the check mark or dot stays
    // under the new outline.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool box =
            element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
        if (!box && element != PE_IndicatorRadioButton) {
            return;
        }
        // The frame follows the palette's window text, taking the disabled group for a disabled
        // control, so a greyed-out box still reads as greyed out.
        const QColor frame = option->state & State_Enabled
                                 ? option->palette.color(QPalette::Active, QPalette::WindowText)
                                 : option->palette.color(QPalette::Disabled, QPalette::WindowText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frame.darker(130), 1));
        // Moving the rectangle in by half a pixel puts the 1-pixel antialiased pen on whole
        // pixels, which keeps it from smearing across two pixel rows.
        const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (box) {
            painter->drawRect(rect);
        } else {
            painter->drawEllipse(rect);
        }
        painter->restore();
    }
};

// A function-local static, so it is built on first use rather than at static initialisation,
// before any QApplication exists.
QString& PlatformStyleName() {
    static QString name;
    return name;
}

QPalette& PlatformPalette() {
    static QPalette palette;
    return palette;
}

// Built anew on each call; the roles not set here keep the values of a default QPalette.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 47, 50);
    const QColor base(32, 34, 37);
    const QColor text(222, 224, 226);
    const QColor disabled(128, 130, 132);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 62, 66));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Link, QColor(90, 160, 230));
    p.setColor(QPalette::Highlight, QColor(48, 110, 180));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(70, 72, 76));
    p.setColor(QPalette::Dark, QColor(25, 26, 28));
    p.setColor(QPalette::Light, QColor(80, 82, 86));
    // The disabled text roles share one grey, so greyed-out labels, fields and buttons look alike.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    // A selection in a window without focus gets a dimmer blue than the active one.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(70, 80, 95));
    return p;
}

}  // namespace

// Runs its body once: after the first call the stored name is no longer empty. Later calls would
// otherwise capture a style that Apply has already replaced.
void ThemeManager::Init() {
    if (PlatformStyleName().isEmpty() && QApplication::style()) {
        PlatformStyleName() = QApplication::style()->name();
        PlatformPalette() = QApplication::palette();
    }
}

// Init has to come before setStyle; otherwise the first Apply would replace the platform style
// before it was saved.
void ThemeManager::Apply(int theme) {
    Init();
    currentTheme = theme;
    switch (theme) {
        case 1:
            // Recreates the platform style from the name saved by Init and puts back the palette
            // saved along with it.
            QApplication::setStyle(QStyleFactory::create(PlatformStyleName()));
            QApplication::setPalette(PlatformPalette());
            break;
        case kDarkTheme:
            QApplication::setStyle(new DarkStyle);
            QApplication::setPalette(DarkPalette());
            break;
        // Theme 0, theme 3 and any unknown value all land here: plain Fusion with its own standard
        // palette.
        default: {
            QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
            QApplication::setStyle(fusion);
            QApplication::setPalette(fusion->standardPalette());
            break;
        }
    }
}

int ThemeManager::Current() {
    return currentTheme;
}

namespace {

// Maps each list colour to the general setting that stores it; ClosedRow falls through the switch
// to the old-row colour.
ColorSetting& SettingOf(ThemeManager::ListColor which) {
    GeneralSettings& g = Settings().general;
    switch (which) {
        case ThemeManager::ListColor::Row:
            return g.gridColor1;
        case ThemeManager::ListColor::AlternateRow:
            return g.gridColor2;
        case ThemeManager::ListColor::NewRow:
            return g.clrNew;
        case ThemeManager::ListColor::ClosedRow:
            break;
    }
    return g.clrOld;
}

}  // namespace

// For every theme except the dark one, this is the setting's built-in value, so on those themes
// Effective gives the same answer whether or not the setting was changed.
QColor ThemeManager::ThemeColor(int theme, ListColor which) {
    if (theme == kDarkTheme) {
        switch (which) {
            case ListColor::Row:
                return {40, 42, 46};
            case ListColor::AlternateRow:
                return {32, 34, 37};
            case ListColor::NewRow:
                return {30, 80, 45};
            case ListColor::ClosedRow:
                break;
        }
        return {100, 38, 38};
    }
    // The light themes use the settings' built-in colours.
    return ToQColor(SettingOf(which).Default());
}

// A setting still at its built-in value stands for the theme's colour, so switching to dark also
// changes the rows of a user who never picked colours.
QColor ThemeManager::Effective(ListColor which) {
    const ColorSetting& setting = SettingOf(which);
    return setting.IsDefault() ? ThemeColor(currentTheme, which) : ToQColor(setting.Get());
}

// The on/off switch comes straight from the setting, while both row colours go through Effective.
ThemeManager::GridColors ThemeManager::Grid() {
    return {Settings().general.useGridColors.Get() != 0, Effective(ListColor::Row),
            Effective(ListColor::AlternateRow)};
}

// The comparison uses rgb(), so alpha plays no part in the match. Under dark, picking (40, 42, 46)
// for Row stores the built-in value, and the row then follows whichever theme is active.
QColor ThemeManager::ToStore(ListColor which, const QColor& shown) {
    return shown.rgb() == ThemeColor(currentTheme, which).rgb()
               ? ToQColor(SettingOf(which).Default())
               : shown;
}
