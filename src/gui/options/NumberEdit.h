#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// An integer field with up and down buttons that step within a range. Typing is free:
// what was typed is judged when the dialog is confirmed (ReadValue).
class NumberEdit : public QWidget {
    Q_OBJECT
public:
    NumberEdit(int minimum, int maximum, QWidget* parent = nullptr);

    void SetValue(int value);
    QString Text() const;
    void SetText(const QString& text);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    QLineEdit* Edit() const { return edit_; }

    // The typed integer; false with the message to show when it is none or out of range.
    bool ReadValue(int& value, QString& message) const;

private:
    void Step(int delta);

    int minimum_;
    int maximum_;
    QLineEdit* edit_;
};
