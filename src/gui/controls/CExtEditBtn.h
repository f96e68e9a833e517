#pragma once

#include <QLineEdit>

// An edit field with a "..." button inside its right end; the button asks the owner to
// choose a value (a file, a program). The hint text shows while the field is empty.
class CExtEditBtn : public QLineEdit {
    Q_OBJECT
public:
    explicit CExtEditBtn(QWidget* parent = nullptr);

    void SetHint(const QString& hint) { setPlaceholderText(hint); }

signals:
    void SelectRequested();
};
