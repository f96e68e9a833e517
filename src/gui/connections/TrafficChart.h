#pragma once

#include <QWidget>
#include <deque>

// A small live chart of one connection's send and receive rate: one sample per refresh,
// the last minute's worth, drawn as two lines over a scale that fits the largest.
class TrafficChart : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t kSamples = 60;

    explicit TrafficChart(QWidget* parent = nullptr);

    // Adds the rates of the latest refresh (bytes per second); a sample without rates
    // (negative) is drawn as a gap.
    void AddSample(double sendRate, double receiveRate);
    // Starts over (another connection).
    void Clear();
    size_t SampleCount() const { return samples_.size(); }
    // The largest rate among the samples held, 0 without any.
    double Peak() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QColor SendColor();
    static QColor ReceiveColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Sample {
        double send;
        double receive;
    };
    std::deque<Sample> samples_;
};
