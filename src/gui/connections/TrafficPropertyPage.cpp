/*
 * Shows one connection's traffic as a scrolling form of read-only counters beside a live
 * TrafficChart. ShowTraffic fills every field from a ConnectionTraffic. A counter whose
 * availability flag is missing shows the shared unknown text. The chart starts over whenever the
 * entry id changes. The chart gains a point only when the caller passes sample, so the caller
 * decides which updates count as time steps; the property pane passes true on refresh and false on
 * selection.
 */
#include "gui/connections/TrafficPropertyPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "core/engine/TrafficText.h"
#include "core/lang/TextIds.h"
#include "gui/connections/TrafficChart.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtScrollableDialog.h"
#include "gui/controls/GuiText.h"

namespace {

// Label text of each field.
constexpr int kLabels[TrafficPropertyPage::kFieldCount] = {IDS_COL_SENT,
                                                           IDS_COL_RECEIVED,
                                                           IDS_COL_SEND_RATE,
                                                           IDS_COL_RECEIVE_RATE,
                                                           IDS_COL_RTT,
                                                           IDS_TRAFFIC_RTT_VAR,
                                                           IDS_COL_RETRANSMITS,
                                                           IDS_TRAFFIC_SEGS_IN,
                                                           IDS_TRAFFIC_SEGS_OUT,
                                                           IDS_TRAFFIC_DELIVERY,
                                                           IDS_TRAFFIC_CWND,
                                                           IDS_TRAFFIC_CONGESTION,
                                                           IDS_TRAFFIC_RECV_QUEUE,
                                                           IDS_TRAFFIC_SEND_QUEUE,
                                                           IDS_TRAFFIC_DROPS};

}  // namespace

TrafficPropertyPage::TrafficPropertyPage(QWidget* parent)
    : QWidget(parent), form_(new QFormLayout), chart_(new TrafficChart) {
    setObjectName(QStringLiteral("TrafficPropertyPage"));
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i] = new CExtReadOnlyEdit;
        form_->addRow(Tr(kLabels[i]), fields_[i]);
    }
    // The layout holds the scrolling container built around the form, not the form itself.
    CExtScrollableDialog* scroll = ScrollingForm(form_, *fields_[0]);

    auto* chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(0, 0, 0, 0);
    chartBox->addWidget(new QLabel(Tr(IDS_TRAFFIC_CHART)));
    chartBox->addWidget(chart_, 1);

    // The counters beside the chart, so a low pane still shows both.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretch factors split the width evenly between the counters and the chart.
    layout->addWidget(scroll, 1);
    layout->addLayout(chartBox, 1);
}

QString TrafficPropertyPage::FieldText(Field field) const {
    return fields_[field]->text();
}

// Every field is rewritten on each call, so values from a previous entry never linger.
void TrafficPropertyPage::ShowTraffic(int32_t entryId, const ConnectionTraffic& traffic,
                                      bool sample) {
    using namespace platform;
    // Samples of another connection would mix into this one's chart, so a new id clears it. The
    // same id keeps its history across refreshes.
    if (entryId != shownId_) {
        shownId_ = entryId;
        chart_->Clear();
    }
    const SocketTraffic& c = traffic.counters;
    // Taken by reference once, so the lambdas below can reuse it.
    const std::string& unknown = UnknownTrafficText();
    // Each set also resets the cursor, so long texts show their start.
    auto set = [this](Field f, const std::string& text) {
        fields_[f]->setText(Utf8(text));
        fields_[f]->setCursorPosition(0);
    };
    // A counter without its flag shows the unknown text instead of a zero that would read as a
    // real count.
    auto number = [&](bool known, uint64_t value) {
        return known ? std::to_string(value) : unknown;
    };
    set(kSent, TrafficColumnText(traffic, TrafficColumn::kSent));
    set(kReceived, TrafficColumnText(traffic, TrafficColumn::kReceived));
    set(kSendRate, TrafficColumnText(traffic, TrafficColumn::kSendRate));
    set(kReceiveRate, TrafficColumnText(traffic, TrafficColumn::kReceiveRate));
    set(kRtt, TrafficColumnText(traffic, TrafficColumn::kRtt));
    set(kRttVar, c.Has(kTrafficRtt) ? RttText(c.rttVarUs) : unknown);
    set(kRetransmits, TrafficColumnText(traffic, TrafficColumn::kRetransmits));
    set(kSegmentsIn, number(c.Has(kTrafficSegments), c.segmentsIn));
    set(kSegmentsOut, number(c.Has(kTrafficSegments), c.segmentsOut));
    set(kDeliveryRate,
        c.Has(kTrafficDeliveryRate) ? RateText(static_cast<double>(c.deliveryRate)) : unknown);
    set(kCwnd, number(c.Has(kTrafficCwnd), c.cwnd));
    set(kCongestion, c.Has(kTrafficCongestion) ? CongestionNames::Name(c.congestion) : unknown);
    set(kReceiveQueue, c.Has(kTrafficQueues) ? ByteCountText(c.receiveQueue) : unknown);
    set(kSendQueue, c.Has(kTrafficQueues) ? ByteCountText(c.sendQueue) : unknown);
    set(kDrops, number(c.Has(kTrafficDrops), c.drops));
    // Unknown rates become -1, which the chart draws as a gap rather than a drop to zero.
    if (sample) {
        chart_->AddSample(traffic.RatesKnown() ? traffic.sendRate : -1.0,
                          traffic.RatesKnown() ? traffic.receiveRate : -1.0);
    }
}
