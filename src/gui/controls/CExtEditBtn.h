#pragma once

#include <QLineEdit>

class QToolButton;

// An edit field with a "..." button inside its right end, square to the field's height;
// the button asks the owner to choose a value (a file, a program, a country). The text
// never runs under the button. The hint text shows while the field is empty.
class CExtEditBtn : public QLineEdit {
    Q_OBJECT
public:
    explicit CExtEditBtn(QWidget* parent = nullptr);

    void SetHint(const QString& hint) { setPlaceholderText(hint); }
    QToolButton* Button() const { return button_; }

signals:
    void SelectRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButton();

    QToolButton* button_;
};
