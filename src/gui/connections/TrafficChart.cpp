/*
 * Draws a live chart of one connection's send and receive rates. AddSample appends a pair and
 * trims the oldest, and every change schedules a repaint. paintEvent derives a rounded scale from
 * Peak, draws the legend and the scale label, then draws two polylines right-aligned so the newest
 * sample sits at the right edge. Negative values mark unknown rates and break the lines.
 */
#include "gui/connections/TrafficChart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/engine/TrafficText.h"
#include "core/lang/TextIds.h"
#include "gui/controls/GuiText.h"

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrafficChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TrafficChart::AddSample(double sendRate, double receiveRate) {
    samples_.push_back({sendRate, receiveRate});
    // The oldest samples drop first, so the deque never holds more than kSamples and the newest is
    // at the back.
    while (samples_.size() > kSamples) {
        samples_.pop_front();
    }
    update();
}

void TrafficChart::Clear() {
    samples_.clear();
    update();
}

double TrafficChart::Peak() const {
    double peak = 0;
    for (const Sample& s : samples_) {
        // Negative gap markers never raise the peak above its starting 0.
        peak = std::max({peak, s.send, s.receive});
    }
    return peak;
}

QSize TrafficChart::sizeHint() const {
    return {320, 110};
}

QSize TrafficChart::minimumSizeHint() const {
    return {160, 60};
}

QColor TrafficChart::SendColor() {
    return QColor(0x2f, 0x80, 0xed);
}

QColor TrafficChart::ReceiveColor() {
    return QColor(0xe8, 0x7b, 0x1c);
}

void TrafficChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int textHeight = fm.height();
    // Legend on top, the scale's top value on the left.
    const QRectF plot = QRectF(rect()).adjusted(4, textHeight + 6, -4, -4);
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawRect(plot);

    // A scale that rounds the peak up to 1, 2 or 5 times a power of ten of the unit the
    // rate is written in (B/s, KiB/s, ...), so that its label is a round figure.
    double unit = 1;
    // Picks the largest power of 1024 not above the peak. For example, a peak of 3,000,000 B/s
    // gives unit 1,048,576, and inUnits is about 2.86.
    while (Peak() >= unit * 1024 && unit < 1e15) {
        unit *= 1024;
    }
    // The floor of 1 keeps the scale at least one unit, so an empty or idle chart still has a
    // nonzero top to divide by.
    const double inUnits = std::max(Peak() / unit, 1.0);
    double step = 1;
    // For inUnits 2.86, step stays 1; 1 and 2 fall short and 5 fits, so top is 5 units. For 37,
    // step becomes 10 and top is 50. If no multiple fits, top stays step * 10.
    while (step * 10 < inUnits) {
        step *= 10;
    }
    double top = step * 10;
    for (double m : {1.0, 2.0, 5.0}) {
        if (step * m >= inUnits) {
            top = step * m;
            break;
        }
    }
    top *= unit;
    painter.setPen(pal.color(QPalette::Text));
    const QString scale = Utf8(RateText(top));
    painter.drawText(QPointF(plot.left() + 3, plot.top() + fm.ascent() + 1), scale);

    // The legend is laid out right to left: the receive text at the right edge, then its swatch,
    // then the send text and its swatch.
    int x = static_cast<int>(plot.right());
    for (const auto& [text, colour] : {std::pair{Tr(IDS_COL_RECEIVE_RATE), ReceiveColor()},
                                       std::pair{Tr(IDS_COL_SEND_RATE), SendColor()}}) {
        const int width = fm.horizontalAdvance(text);
        x -= width;
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(QPointF(x, fm.ascent() + 2), text);
        x -= 14;
        painter.fillRect(QRectF(x, 2 + fm.ascent() / 2.0 - 1, 10, 3), colour);
        x -= 10;
    }

    // kSamples slots span the full plot width, from slot 0 at the left edge to slot kSamples - 1
    // at the right.
    const double dx = plot.width() / static_cast<double>(kSamples - 1);
    // top is never below Peak, so every point stays within the plot box.
    const auto yOf = [&](double value) { return plot.bottom() - value / top * plot.height(); };
    for (int line = 0; line < 2; ++line) {
        QPainterPath path;
        bool drawing = false;
        // A partly filled chart is right-aligned: with 10 samples, first is 50 and the newest
        // lands in the last slot.
        const size_t first = kSamples - samples_.size();
        for (size_t i = 0; i < samples_.size(); ++i) {
            const double value = line == 0 ? samples_[i].send : samples_[i].receive;
            // An unknown rate ends the current line; the next known sample starts a new subpath
            // with moveTo.
            if (value < 0) {
                drawing = false;
                continue;
            }
            const QPointF p(plot.left() + static_cast<double>(first + i) * dx, yOf(value));
            if (drawing) {
                path.lineTo(p);
            } else {
                path.moveTo(p);
                drawing = true;
            }
        }
        painter.setPen(QPen(line == 0 ? SendColor() : ReceiveColor(), 1.6));
        painter.drawPath(path);
    }
}
