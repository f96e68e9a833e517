/*
 * A tool button that shows its colour as a framed swatch icon: a click opens the colour dialog,
 * and the arrow part opens a menu whose single entry resets to the default colour. SetColor is the
 * one path that stores the colour, repaints the icon and emits ColorChanged, and both the dialog
 * and the reset go through it.
 */
#include "gui/options/ColorButton.h"

#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::MenuButtonPopup);
    setIconSize(QSize(32, 14));
    auto* menu = new QMenu(this);
    QAction* reset = menu->addAction(QString::fromStdString(Text(IDS_LANG_DEFAULT)));
    connect(reset, &QAction::triggered, this, [this] { SetColor(default_); });
    setMenu(menu);
    connect(this, &QToolButton::clicked, this, &ColorButton::Choose);
}

void ColorButton::SetColor(const QColor& color) {
    // Compared before storing, so ColorChanged fires only on a real change, while the icon is
    // repainted every time.
    const bool changed = color != color_;
    color_ = color;
    QPixmap swatch(iconSize());
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(swatch));
    if (changed) {
        emit ColorChanged(color);
    }
}

void ColorButton::Choose() {
    // The default colour is offered as the first custom colour of the dialog.
    QColorDialog::setCustomColor(0, default_);
    // The '&' of a mnemonic is stripped from the button text before it becomes the dialog title;
    // an invalid result means the dialog was cancelled.
    const QColor chosen = QColorDialog::getColor(color_, this, text().remove(QLatin1Char('&')));
    if (chosen.isValid()) {
        SetColor(chosen);
    }
}
