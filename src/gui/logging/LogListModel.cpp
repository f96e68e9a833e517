/*
 * Table model that keeps at most `capacity_` rows in a deque and drops the oldest when an append
 * would go past that. `rowsSeen_` counts every row offered since the last Clear, including rows
 * that were dropped. Columns are registered with AddColumn and supply the header text and cell
 * alignment. Background colors alternate by row when grid colors are on.
 */
#include "gui/logging/LogListModel.h"

#include <algorithm>

LogListModel::LogListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LogListModel::AddColumn(const QString& header, int width, Qt::Alignment alignment) {
    columns_.push_back({header, width, alignment});
}

void LogListModel::SetHeaderText(int column, const QString& text) {
    if (column >= 0 && column < static_cast<int>(columns_.size())) {
        columns_[static_cast<size_t>(column)].header = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
}

void LogListModel::SetCapacity(size_t rows) {
    // Capacity is at least 1. The empty append only trims rows already held: with 500 rows held
    // and a new capacity of 200, over is 300, so the first 300 rows are removed.
    capacity_ = std::max<size_t>(1, rows);
    AppendRows({});
}

void LogListModel::AppendRows(std::vector<LogRow>&& rows) {
    rowsSeen_ += rows.size();
    // Only the newest rows of a batch larger than the whole list are kept.
    auto from = rows.begin();
    // A batch larger than the capacity skips its oldest part. For example, with capacity 100 and a
    // batch of 150, the first 50 rows are skipped.
    if (rows.size() > capacity_) {
        from += static_cast<std::ptrdiff_t>(rows.size() - capacity_);
    }
    const size_t incoming = static_cast<size_t>(rows.end() - from);
    // This is how many old rows must leave the front. For example, with 80 held, 30 incoming and
    // capacity 100, over is 10: rows 0 to 9 are removed, then the new rows are inserted at 70 to
    // 99.
    const size_t over =
        rows_.size() + incoming > capacity_ ? rows_.size() + incoming - capacity_ : 0;
    if (over > 0) {
        beginRemoveRows({}, 0, static_cast<int>(over) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(over));
        endRemoveRows();
    }
    if (incoming == 0) {
        return;
    }
    const int first = RowCount();
    beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(from), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void LogListModel::Clear() {
    beginResetModel();
    // Swapping with an empty deque releases the storage, and the seen counter starts again from
    // zero.
    std::deque<LogRow>().swap(rows_);
    rowsSeen_ = 0;
    endResetModel();
}

QString LogListModel::CellText(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0) {
        return {};
    }
    const std::string_view cell = rows_[static_cast<size_t>(row)].Cell(static_cast<size_t>(column));
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

void LogListModel::SetGridColors(bool use, const QColor& first, const QColor& second) {
    useGridColors_ = use;
    gridColor1_ = first;
    gridColor2_ = second;
    // An empty model has no valid last index, so no change is signalled.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(RowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole});
    }
}

// The model is flat, so a valid parent never has children.
int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int LogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= columnCount()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(ColumnAt(index.column()).alignment | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            if (useGridColors_) {
                // The color follows the row's current position, so removing an odd number of rows
                // from the front swaps the stripes of the rows that remain.
                return index.row() % 2 == 0 ? gridColor1_ : gridColor2_;
            }
            return {};
        default:
            return {};
    }
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return ColumnAt(section).header;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(ColumnAt(section).alignment | Qt::AlignVCenter);
    }
    return {};
}
