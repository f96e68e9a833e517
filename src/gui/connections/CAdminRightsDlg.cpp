/*
 * Builds a translated yes/no warning dialog, with the product name put into its question.
 * `EnsureAdminRights` turns its outcome into an `AdminDecision`.
 */
#include "gui/connections/CAdminRightsDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/app/ProductInfo.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"

CAdminRightsDlg::CAdminRightsDlg(QWidget* parent)
    : QDialog(parent), message_(new QLabel), yes_(new QPushButton), no_(new QPushButton) {
    setObjectName(QStringLiteral("CAdminRightsDlg"));
    setWindowTitle(QString::fromStdString(Text(IDS_ADMIN_CAPTION)));
    setSizeGripEnabled(false);
    // Plain text, so the translated texts and product name are never read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setText(QString::fromStdString(
        Text(IDS_ADMIN_TEXT) + "\n\n" +
        TextReplacing(IDS_ADMIN_QUESTION, "$(app)", ProductInfo::productName)));

    auto* icon = new QLabel;
    // The icon uses the style's message box icon size, so it matches standard message boxes.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(message_, 1);

    yes_->setText(QString::fromStdString(Text(IDS_BTN_YES)));
    no_->setText(QString::fromStdString(Text(IDS_BTN_NO)));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(yes_, QDialogButtonBox::AcceptRole);
    buttons->addButton(no_, QDialogButtonBox::RejectRole);
    // Enter presses Yes, which leads to `kElevate`.
    yes_->setDefault(true);
    // Yes ends `exec` with `Accepted`. No, Escape or closing the window ends it with `Rejected`.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

AdminDecision EnsureAdminRights(QWidget* owner, bool hasRight) {
    // With the right at hand no dialog appears.
    if (hasRight) {
        return AdminDecision::kProceed;
    }
    CAdminRightsDlg dialog(owner);
    // Every outcome other than `Accepted` counts as a refusal.
    return dialog.exec() == QDialog::Accepted ? AdminDecision::kElevate : AdminDecision::kCancelled;
}
