#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <atomic>
#include <deque>
#include <vector>

#include "core/logging/LogFileReader.h"
#include "gui/controls/ReportListModel.h"

// The rows of the log manager's list. A day file may hold a million lines, so rows stay
// in their compact UTF-8 form and a cell becomes a QString only when it is shown. The list
// holds at most Capacity() rows, the newest: a window left open while logging would
// otherwise grow without end (the day file keeps every line).
class LogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Column = ReportListModel::Column;
    static constexpr size_t kDefaultCapacity = 200000;

    explicit LogListModel(QObject* parent = nullptr);

    void SetCapacity(size_t rows);
    // Any thread may ask; only the GUI thread sets it.
    size_t Capacity() const { return capacity_.load(std::memory_order_relaxed); }
    // Rows appended since the last Clear, those let go to stay within the capacity included.
    uint64_t RowsSeen() const { return rowsSeen_; }

    void AddColumn(const QString& header, int width, Qt::Alignment alignment);
    void SetHeaderText(int column, const QString& text);
    const Column& ColumnAt(int column) const { return columns_[static_cast<size_t>(column)]; }

    // Appends rows at the end in one insertion; beyond the capacity the oldest rows go.
    void AppendRows(std::vector<LogRow>&& rows);
    // Counts rows that were let go before they reached the list.
    void NoteRowsLetGo(uint64_t rows) { rowsSeen_ += rows; }
    void Clear();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const LogRow& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    QString CellText(int row, int column) const;

    void SetGridColors(bool use, const QColor& first, const QColor& second);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<Column> columns_;
    // A deque: a million rows grow block by block, never moved as a whole (which stalls
    // the GUI thread for a second at that size).
    std::deque<LogRow> rows_;
    std::atomic<size_t> capacity_{kDefaultCapacity};
    uint64_t rowsSeen_ = 0;
    bool useGridColors_ = false;
    QColor gridColor1_{Qt::white};
    QColor gridColor2_{Qt::white};
};
