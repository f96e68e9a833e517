#include "gui/controls/ShareBarDelegate.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/controls/ReportListModel.h"

namespace {

constexpr int kBarHeight = 3;
constexpr int kMargin = 2;        // between the bar and the cell's left and right edges
constexpr int kBottomMargin = 1;  // below the bar, clear of the text above it

}  // namespace

ShareBarDelegate::ShareBarDelegate(const QColor& colour, QObject* parent)
    : QStyledItemDelegate(parent), colour_(colour) {}

QRect ShareBarDelegate::BarRect(const QRect& cell, double share) {
    // NaN fails every comparison: no bar.
    if (!(share > 0)) {
        return {};
    }
    const int room = cell.width() - 2 * kMargin;
    if (room <= 0 || cell.height() < kBarHeight + kBottomMargin) {
        return {};
    }
    // Even the smallest share that is not 0 shows as a dot.
    const int width =
        std::clamp(static_cast<int>(std::lround(std::min(share, 1.0) * room)), 1, room);
    return QRect(cell.left() + kMargin, cell.bottom() - kBottomMargin - kBarHeight + 1, width,
                 kBarHeight);
}

void ShareBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant share = index.data(ReportListModel::kShareRole);
    if (!share.isValid()) {
        return;
    }
    const QRect bar = BarRect(option.rect, share.toDouble());
    if (bar.isEmpty()) {
        return;
    }
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->fillRect(bar, selected ? option.palette.color(QPalette::HighlightedText) : colour_);
}
