/*
 * Shared helpers of the options pages: building named controls with translated texts, and reading
 * numbers. On a failed read, the page is brought forward, the message is reported and the field is
 * selected. The message handler is one process-wide function shared by every page and replaced
 * through SetMessageHandler.
 */
#include "gui/options/OptionsPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "core/app/ProductInfo.h"
#include "core/lang/Translator.h"
#include "gui/options/NumberEdit.h"

namespace {

OptionsPage::MessageHandler& Handler() {
    // A function-local static, so every page of every dialog uses the same handler until the
    // program exits.
    static OptionsPage::MessageHandler handler;
    return handler;
}

QString ControlName(int id) {
    // Object names are "c" followed by the id, so id 12 becomes "c12".
    return QStringLiteral("c%1").arg(id);
}

}  // namespace

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent) {}

void OptionsPage::SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}

bool OptionsPage::ReadNumber(NumberEdit* field, int& value) {
    QString message;
    if (field->ReadValue(value, message)) {
        return true;
    }
    // Emitted before the message so the dialog can switch to this page while the message is up.
    emit ShowRequested();
    if (Handler()) {
        Handler()(field, message);
    } else {
        QMessageBox::warning(window(), QString::fromUtf8(ProductInfo::productName), message);
    }
    // Focus and selection come after the message, so the next keystroke replaces the whole bad
    // value.
    field->Edit()->setFocus();
    field->Edit()->selectAll();
    return false;
}

QCheckBox* OptionsPage::AddCheck(QWidget* parent, int id, int textId) {
    auto* box = new QCheckBox(Tr(textId), parent);
    box->setObjectName(ControlName(id));
    return box;
}

QGroupBox* OptionsPage::AddGroup(int id, int textId) {
    auto* group = new QGroupBox(Tr(textId), this);
    group->setObjectName(ControlName(id));
    return group;
}

QLabel* OptionsPage::AddLabel(QWidget* parent, int id, int textId) {
    auto* label = new QLabel(Tr(textId), parent);
    label->setObjectName(ControlName(id));
    return label;
}

QString OptionsPage::Tr(int id) {
    return QString::fromStdString(Text(id));
}
