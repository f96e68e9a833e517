/*
 * Builds a non-modal properties dialog for one file: a form of read-only fields, one per Field
 * value, labelled from kLabels and filled from QFileInfo and the platform file-version reader.
 * When the file does not exist, only the path is filled and a word-wrapped label above the form
 * says the file is missing; otherwise that label is hidden. ShowFor creates the dialog with
 * delete-on-close, so the caller never frees it.
 */
#include "gui/connections/FileInfoDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/GuiText.h"
#include "platform/FileVersion.h"

namespace {

// Indexed by Field, so each label id must sit at its enum value's position; a new field needs its
// entry here at the same index.
constexpr int kLabels[FileInfoDialog::kFieldCount] = {
    IDS_FILE_PATH,     IDS_FILE_SIZE,     IDS_FILE_OWNER,   IDS_FILE_PERMISSIONS,
    IDS_FILE_MODIFIED, IDS_FILE_ACCESSED, IDS_FILE_PACKAGE, IDS_FILE_PACKAGE_VERSION};

// An invalid time gives an empty field rather than a bogus date. The C locale keeps the month
// abbreviation the same whatever the system locale, and the time is shown in local time.
QString TimeText(const QDateTime& time) {
    return time.isValid()
               ? QLocale::c().toString(time.toLocalTime(), QStringLiteral("dd MMM yyyy, HH:mm:ss"))
               : QString();
}

}  // namespace

// Bit 8 (octal 0400, owner read) maps to position 0 and bit 0 (octal 0001, other execute) to
// position 8, as in octal file modes; for example 0755 gives "rwxr-xr-x". Bits above the lowest
// nine are ignored.
QString PermissionText(unsigned mode) {
    QString text(9, u'-');
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        if ((mode & (1u << (8 - i))) != 0) {
            text[i] = QLatin1Char(letters[i]);
        }
    }
    return text;
}

FileInfoDialog::FileInfoDialog(const QString& path, QWidget* parent)
    : QDialog(parent), problem_(new QLabel) {
    setObjectName(QStringLiteral("FileInfoDialog"));
    const QFileInfo info(path);
    setWindowTitle(Tr(IDS_FILE_PROPS_CAPTION) + QStringLiteral(" - ") + info.fileName());
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i] = new CExtReadOnlyEdit;
        form->addRow(Tr(kLabels[i]), fields_[i]);
    }
    fields_[kPath]->setText(path);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    if (info.exists()) {
        problem_->hide();
        fields_[kSize]->setText(QLocale().toString(info.size()) + u' ' + Tr(IDS_FILE_BYTES));
        // When no owner name resolves, only the numeric owner id is shown, without a group.
        fields_[kOwner]->setText(info.owner().isEmpty() ? QString::number(info.ownerId())
                                                        : info.owner() + u':' + info.group());
        // Rebuilds a Unix-style mode from Qt's permission flags in the bit order PermissionText
        // reads: owner read at bit 8 down to other execute at bit 0.
        unsigned mode = 0;
        const QFile::Permissions p = info.permissions();
        const QFile::Permission bits[9] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                           QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                           QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
        for (int i = 0; i < 9; ++i) {
            if (p.testFlag(bits[i])) {
                mode |= 1u << (8 - i);
            }
        }
        fields_[kPermissions]->setText(PermissionText(mode));
        fields_[kModified]->setText(TimeText(info.lastModified()));
        fields_[kAccessed]->setText(TimeText(info.lastRead()));
        platform::FileVersionInfo package;
        // The package fields stay empty when the reader finds nothing for this path.
        if (platform::ReadFileVersion(path.toStdString(), package)) {
            fields_[kPackage]->setText(QString::fromStdString(package.productName));
            fields_[kPackageVersion]->setText(QString::fromStdString(package.productVersion));
        }
    } else {
        problem_->setText(Tr(IDS_FILE_MISSING));
    }
    // Puts each edit at its first character, so long values such as deep paths show their
    // beginning.
    for (CExtReadOnlyEdit* field : fields_) {
        field->setCursorPosition(0);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(problem_);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

FileInfoDialog* FileInfoDialog::ShowFor(const QString& path, QWidget* parent) {
    auto* dialog = new FileInfoDialog(path, parent);
    // Qt deletes the dialog once it is closed, so the returned pointer is valid only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}
