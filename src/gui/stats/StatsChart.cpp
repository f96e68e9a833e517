/*
 * Draws the selected counters' rate histories as line series against a time axis and a rate axis.
 * SetLines rebuilds one series per line. Update marks the data stale and redraws only while the
 * chart is visible, and showEvent catches up a stale chart, so a hidden chart does no drawing
 * between readings. Redraw copies each history into its series and rescales the rate axis only
 * when the lines need it. ApplyTheme sets the colours from the palette at construction and again
 * on palette or style changes.
 */
#include "gui/stats/StatsChart.h"

#include <QChart>
#include <QEvent>
#include <QLegend>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"

StatsChart::StatsChart(QWidget* parent)
    : QChartView(parent), timeAxis_(new QValueAxis), rateAxis_(new QValueAxis) {
    auto* chart = new QChart;
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setAnimationOptions(QChart::NoAnimation);
    // The x axis counts seconds back from the latest reading, ending at 0.
    timeAxis_->setRange(-StatsCounters::kHistorySeconds, 0);
    timeAxis_->setTickCount(7);
    timeAxis_->setLabelFormat(QStringLiteral("%d"));
    timeAxis_->setTitleText(Tr(IDS_STAT_CHART_TIME));
    rateAxis_->setRange(0, 1);
    rateAxis_->setLabelFormat(QStringLiteral("%.4g"));
    rateAxis_->setTitleText(Tr(IDS_STAT_CHART_RATE));
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(rateAxis_, Qt::AlignLeft);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(100);
    ApplyTheme();
}

void StatsChart::SetLines(std::vector<Line> lines, double now) {
    QChart* c = chart();
    // removeSeries gives up the chart's ownership of a series, so each one is deleted here before
    // the new ones are made.
    for (QLineSeries* series : series_) {
        c->removeSeries(series);
        delete series;
    }
    series_.clear();
    lines_ = std::move(lines);
    for (const Line& line : lines_) {
        auto* series = new QLineSeries;
        series->setName(line.name);
        c->addSeries(series);
        series->attachAxis(timeAxis_);
        series->attachAxis(rateAxis_);
        series_.push_back(series);
    }
    // The title is used only for the hint shown when no line is chosen.
    c->setTitle(lines_.empty() ? Tr(IDS_STAT_CHART_EMPTY) : QString());
    now_ = now;
    stale_ = true;
    Update(now);
}

void StatsChart::Update(double now) {
    now_ = now;
    stale_ = true;
    drew_ = false;
    if (isVisible()) {
        Redraw();
    }
}

void StatsChart::Redraw() {
    double low = 0.0;
    double high = 0.0;
    // low and high start at 0, so the rate axis always includes zero even when every rate is above
    // it.
    for (size_t i = 0; i < lines_.size(); ++i) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(lines_[i].points->size()));
        for (const StatsCounters::RatePoint& p : *lines_[i].points) {
            // x is the point's age relative to the latest reading; e.g. a point at time 100 with
            // now_ at 130 is drawn at -30.
            points.append(QPointF(p.time - now_, p.rate));
            low = std::min(low, p.rate);
            high = std::max(high, p.rate);
        }
        // One replace per line: a single repaint instead of one per point.
        series_[i]->replace(points);
    }
    // Flat points, such as all zeros, would give an empty range; it is widened to one unit.
    if (high <= low) {
        high = low + 1.0;
    }
    // The scale changes only when the lines leave it or shrink to under half of it: a
    // new scale lays the whole chart out again.
    const double shownLow = rateAxis_->min();
    const double shownHigh = rateAxis_->max();
    const bool fits = low >= shownLow && high <= shownHigh;
    // E.g. with the axis at 0 to 10, lines reaching only 4 count as roomy and shrink the scale; an
    // axis at 0 to 1 is never shrunk, whatever the lines.
    const bool roomy = high - low < (shownHigh - shownLow) / 2 && shownHigh - shownLow > 1.0;
    if (!fits || roomy) {
        rateAxis_->setRange(low, high);
        // This may widen the range to round tick values, so the min and max read at the next
        // redraw can differ from low and high.
        rateAxis_->applyNiceNumbers();
    }
    stale_ = false;
    drew_ = true;
}

int StatsChart::PointCount(int line) const {
    return line >= 0 && line < LineCount()
               ? static_cast<int>(series_[static_cast<size_t>(line)]->count())
               : 0;
}

void StatsChart::showEvent(QShowEvent* event) {
    QChartView::showEvent(event);
    // Update skipped drawing while the chart was hidden; the data left stale then is drawn now.
    if (stale_) {
        Redraw();
    }
}

void StatsChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        ApplyTheme();
    }
}

// The chart takes its colours from the program's palette, so it follows the light and
// dark themes.
void StatsChart::ApplyTheme() {
    const QPalette p = palette();
    // Lightness runs from 0 to 255, so a window colour below the middle counts as a dark theme.
    const bool dark = p.color(QPalette::Window).lightness() < 128;
    QChart* c = chart();
    const QChart::ChartTheme theme = dark ? QChart::ChartThemeDark : QChart::ChartThemeLight;
    // setTheme resets all chart colours, so it runs once at first and afterwards only when the
    // theme flips; the palette colours below are then set over it.
    if (!themed_ || c->theme() != theme) {
        c->setTheme(theme);  // also gives the lines their colours for this theme
        themed_ = true;
    }
    c->setBackgroundBrush(p.color(QPalette::Base));
    c->setBackgroundRoundness(0);
    c->setTitleBrush(p.color(QPalette::PlaceholderText));
    c->legend()->setLabelColor(p.color(QPalette::Text));
    for (QValueAxis* axis : {timeAxis_, rateAxis_}) {
        axis->setLabelsColor(p.color(QPalette::Text));
        axis->setTitleBrush(p.color(QPalette::Text));
        axis->setGridLineColor(p.color(QPalette::Mid));
        axis->setLinePenColor(p.color(QPalette::Mid));
    }
    setBackgroundBrush(p.color(QPalette::Base));
}
