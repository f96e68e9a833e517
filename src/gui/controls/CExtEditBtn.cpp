#include "gui/controls/CExtEditBtn.h"

#include <QAction>

CExtEditBtn::CExtEditBtn(QWidget* parent) : QLineEdit(parent) {
    auto* button = new QAction(QStringLiteral("..."), this);
    button->setObjectName(QStringLiteral("select"));
    button->setToolTip(QStringLiteral("..."));
    // A text-only action shows as a small button that never covers the text.
    addAction(button, QLineEdit::TrailingPosition);
    connect(button, &QAction::triggered, this, &CExtEditBtn::SelectRequested);
}
