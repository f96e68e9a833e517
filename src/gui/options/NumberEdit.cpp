/*
 * An integer field built from a line edit and two auto-repeating arrow buttons. The arrows change
 * the value through Step, which always stays inside the range, while typed text is only judged
 * when ReadValue is called. Focus given to the widget goes to its line edit.
 */
#include "gui/options/NumberEdit.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

NumberEdit::NumberEdit(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), edit_(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Up to 12 characters may be typed, though the visible width fits only about six digits plus
    // 16 pixels.
    edit_->setMaxLength(12);
    edit_->setFixedWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    layout->addWidget(edit_);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    auto makeArrow = [this](Qt::ArrowType type, int delta) {
        auto* button = new QToolButton(this);
        button->setArrowType(type);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, edit_->sizeHint().height() / 2);
        connect(button, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        return button;
    };
    arrows->addWidget(makeArrow(Qt::UpArrow, 1));
    arrows->addWidget(makeArrow(Qt::DownArrow, -1));
    layout->addLayout(arrows);
    layout->addStretch();
    setFocusProxy(edit_);
}

void NumberEdit::SetValue(int value) {
    edit_->setText(QString::number(value));
}

QString NumberEdit::Text() const {
    return edit_->text();
}

void NumberEdit::SetText(const QString& text) {
    edit_->setText(text);
}

bool NumberEdit::ReadValue(int& value, QString& message) const {
    bool ok = false;
    // Surrounding blanks are ignored; empty text, letters or a value beyond int all fail toInt and
    // give the first message.
    const int typed = edit_->text().trimmed().toInt(&ok);
    if (!ok) {
        message = QStringLiteral("Please enter an integer.");
        return false;
    }
    // Both ends are allowed: with range 1 to 100, both 1 and 100 pass, while 0 or 101 get the
    // range message.
    if (typed < minimum_ || typed > maximum_) {
        message = QStringLiteral("Please enter an integer between %1 and %2.")
                      .arg(minimum_)
                      .arg(maximum_);
        return false;
    }
    value = typed;
    return true;
}

void NumberEdit::Step(int delta) {
    bool ok = false;
    const int current = edit_->text().trimmed().toInt(&ok);
    // Text that is not an integer steps from the minimum: with range 5 to 10, text "x" and Up give
    // 6.
    const int base = ok ? current : minimum_;
    // Summed in long long so base plus delta cannot overflow int before clamping; at the maximum,
    // a further Up leaves the value as it is.
    const long long next = static_cast<long long>(base) + delta;
    SetValue(static_cast<int>(std::clamp<long long>(next, minimum_, maximum_)));
}
