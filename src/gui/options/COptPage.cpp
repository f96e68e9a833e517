/*
 * Provides helpers that options pages share: controls named "c" followed by their id, translated
 * texts, and number reading that reports failures. A handler set through SetMessageHandler is held
 * in one static shared by all pages, and while it is set it replaces the default warning box.
 */
#include "gui/options/COptPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "core/app/ProductInfo.h"
#include "core/lang/Translator.h"
#include "gui/options/COptNumberEdit.h"

namespace {

COptPage::MessageHandler& Handler() {
    static COptPage::MessageHandler handler;
    return handler;
}

QString ControlName(int id) {
    return QStringLiteral("c%1").arg(id);
}

}  // namespace

COptPage::COptPage(QWidget* parent) : QWidget(parent) {}

void COptPage::SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}

// On a bad value the page first asks to be shown, then reports the message, then focuses the field
// with its text selected so it can be corrected at once.
bool COptPage::ReadNumber(COptNumberEdit* field, int& value) {
    QString message;
    if (field->ReadValue(value, message)) {
        return true;
    }
    emit ShowRequested();
    if (Handler()) {
        Handler()(field, message);
    } else {
        QMessageBox::warning(window(), QString::fromUtf8(ProductInfo::productName), message);
    }
    field->Edit()->setFocus();
    field->Edit()->selectAll();
    return false;
}

QCheckBox* COptPage::AddCheck(QWidget* parent, int id, int textId) {
    auto* box = new QCheckBox(Tr(textId), parent);
    box->setObjectName(ControlName(id));
    return box;
}

QGroupBox* COptPage::AddGroup(int id, int textId) {
    auto* group = new QGroupBox(Tr(textId), this);
    group->setObjectName(ControlName(id));
    return group;
}

QLabel* COptPage::AddLabel(QWidget* parent, int id, int textId) {
    auto* label = new QLabel(Tr(textId), parent);
    label->setObjectName(ControlName(id));
    return label;
}

QString COptPage::Tr(int id) {
    return QString::fromStdString(Text(id));
}
