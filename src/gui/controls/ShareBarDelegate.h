#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Draws a cell as usual and, along its foot, a thin bar as long as the cell's share
// (ReportListModel::kShareRole, 0 to 1) of the cell's width: the biggest value in a column
// fills it. A cell without a share, or a share of 0, has no bar. On a selected row the bar
// takes the selection's text colour, so it stands out on the selection as on the rows.
class ShareBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ShareBarDelegate(const QColor& colour, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The bar of a cell with this share in `cell`; empty for none.
    static QRect BarRect(const QRect& cell, double share);

private:
    QColor colour_;
};
