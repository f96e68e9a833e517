#pragma once

#include <QDialog>

class CExtReadOnlyEdit;
class QLabel;

// The file properties of the property pages: path, size, owner, permissions, times and
// the package that installed the file, with its version.
class FileInfoDialog : public QDialog {
    Q_OBJECT
public:
    enum Field {
        kPath,
        kSize,
        kOwner,
        kPermissions,
        kModified,
        kAccessed,
        kPackage,
        kPackageVersion,
        kFieldCount
    };

    explicit FileInfoDialog(const QString& path, QWidget* parent = nullptr);

    // Opens a dialog for the file that closes itself, non-modal.
    static FileInfoDialog* ShowFor(const QString& path, QWidget* parent);

    CExtReadOnlyEdit* FieldEdit(Field field) const { return fields_[field]; }
    // Shown instead of the facts when the file cannot be read.
    QLabel* Problem() const { return problem_; }

private:
    CExtReadOnlyEdit* fields_[kFieldCount];
    QLabel* problem_;
};

// "rwxr-xr-x" form of the nine permission bits.
QString PermissionText(unsigned mode);
