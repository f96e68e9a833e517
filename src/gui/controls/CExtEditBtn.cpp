#include "gui/controls/CExtEditBtn.h"

#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <algorithm>

CExtEditBtn::CExtEditBtn(QWidget* parent) : QLineEdit(parent), button_(new QToolButton(this)) {
    // A real button with its own face: a line edit's text-only action draws nothing.
    button_->setObjectName(QStringLiteral("select"));
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(QStringLiteral("..."));
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setCursor(Qt::ArrowCursor);
    // The field keeps the focus; the button is reached with the mouse (or the owner's
    // own shortcut), as in the other programs' file fields.
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, &CExtEditBtn::SelectRequested);
    PlaceButton();
}

void CExtEditBtn::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void CExtEditBtn::PlaceButton() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const int side = std::max(height() - 2 * frame, 0);
    button_->setGeometry(width() - frame - side, frame, side, side);
    // The text stops before the button.
    setTextMargins(0, 0, side, 0);
}
