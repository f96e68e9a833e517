#pragma once

#include <QColor>
#include <QToolButton>

// A button that shows a colour and lets the user pick another one; its menu offers the
// page's default colour.
class ColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);

    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor DefaultColor() const { return default_; }
    void SetDefaultColor(const QColor& color) { default_ = color; }

signals:
    void ColorChanged(const QColor& color);

private:
    void Choose();

    QColor color_;
    QColor default_;
};
