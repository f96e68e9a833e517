/*
 * Asks a Yes/No question in a modal message box, unless SetConfirmHandler has installed a handler.
 * That handler then answers from the text alone, and no box is shown. The handler is kept in one
 * function-local static that both functions share.
 */
#include "gui/controls/ConfirmQuestion.h"

#include <QMessageBox>

namespace {

ConfirmHandler& Current() {
    static ConfirmHandler handler;
    return handler;
}

}  // namespace

bool ConfirmAction(QWidget* parent, const QString& caption, const QString& text) {
    if (Current()) {
        return Current()(text);
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Plain text keeps markup-like characters in the text, such as those in a file name, from
    // being rendered. Escape gives No, the same as the default button.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetConfirmHandler(ConfirmHandler handler) {
    Current() = std::move(handler);
}
