#pragma once

#include <QChartView>
#include <QString>
#include <deque>
#include <vector>

#include "core/stats/StatsCounters.h"

class QLineSeries;
class QValueAxis;

// The live chart under a protocol list: one line per chosen counter, its rate over the
// last minutes against the seconds before the latest reading. It draws from the rate
// history the counters keep, so it does nothing while it is not shown and catches up
// at once when it is.
class StatsChart : public QChartView {
    Q_OBJECT
public:
    struct Line {
        QString name;
        const std::deque<StatsCounters::RatePoint>* points;
    };

    explicit StatsChart(QWidget* parent = nullptr);

    // The lines to draw, replacing the ones before.
    void SetLines(std::vector<Line> lines, double now);
    // New points have arrived; `now` is the time of the latest reading.
    void Update(double now);

    int LineCount() const { return static_cast<int>(lines_.size()); }
    // The points of line i as drawn (for tests and the benchmark).
    int PointCount(int line) const;
    // True when the last Update drew (the chart was shown).
    bool LastUpdateDrew() const { return drew_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Redraw();
    void ApplyTheme();

    std::vector<Line> lines_;
    std::vector<QLineSeries*> series_;
    QValueAxis* timeAxis_;
    QValueAxis* rateAxis_;
    double now_ = 0.0;
    bool stale_ = true;
    bool drew_ = false;
    bool themed_ = false;
};
