#pragma once

#include <QWidget>
#include <cstdint>

#include "core/engine/ConnectionTraffic.h"

class CExtReadOnlyEdit;
class QFormLayout;
class TrafficChart;

// The traffic tab of the property pane: every counter kept for the selected connection,
// and a chart of its rates over the last minute, sampled at each refresh.
class TrafficPropertyPage : public QWidget {
    Q_OBJECT
public:
    enum Field {
        kSent,
        kReceived,
        kSendRate,
        kReceiveRate,
        kRtt,
        kRttVar,
        kRetransmits,
        kSegmentsIn,
        kSegmentsOut,
        kDeliveryRate,
        kCwnd,
        kCongestion,
        kReceiveQueue,
        kSendQueue,
        kDrops,
        kFieldCount
    };

    explicit TrafficPropertyPage(QWidget* parent = nullptr);

    // Shows the counters of the connection with this id; another id than before starts
    // the chart over. With `sample`, the rates are added to the chart (once per refresh).
    void ShowTraffic(int32_t entryId, const ConnectionTraffic& traffic, bool sample);

    QString FieldText(Field field) const;
    TrafficChart* Chart() const { return chart_; }

private:
    QFormLayout* form_;
    CExtReadOnlyEdit* fields_[kFieldCount];
    TrafficChart* chart_;
    int32_t shownId_ = -1;
};
