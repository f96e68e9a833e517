#pragma once

#include <QIcon>
#include <QLineEdit>

// A read-only field that shows a value with an optional small icon in front of it and
// selects all of its text when it gets the focus.
class CExtReadOnlyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CExtReadOnlyEdit(QWidget* parent = nullptr);

    void SetIcon(const QIcon& icon);
    void SetBold(bool bold);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QAction* iconAction_ = nullptr;
};
