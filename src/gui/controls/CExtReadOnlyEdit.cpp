/*
 * Provides a frameless, read-only line edit for showing values. SetIcon replaces any leading icon
 * action, and a null icon leaves none. Focusing the field selects all of its text, and losing
 * focus clears the selection.
 */
#include "gui/controls/CExtReadOnlyEdit.h"

#include <QAction>
#include <QTimer>

CExtReadOnlyEdit::CExtReadOnlyEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
}

void CExtReadOnlyEdit::SetIcon(const QIcon& icon) {
    if (iconAction_) {
        removeAction(iconAction_);
        // The old action is freed, so repeated SetIcon calls replace the icon instead of stacking
        // several in front of the text.
        delete iconAction_;
        iconAction_ = nullptr;
    }
    if (!icon.isNull()) {
        iconAction_ = addAction(icon, QLineEdit::LeadingPosition);
    }
}

void CExtReadOnlyEdit::SetBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void CExtReadOnlyEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // After the click that gave the focus has placed the cursor.
    QTimer::singleShot(0, this, [this] { selectAll(); });
}

void CExtReadOnlyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Clearing the selection keeps a highlight from staying in a field that no longer has the
    // focus.
    deselect();
}
