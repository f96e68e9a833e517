#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QVarLengthArray>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/EntryIndex.h"

// The rows behind a report list. Each row holds its formatted cell texts, its icons,
// its own style and one owner pointer, so data() never formats anything.
//
// Changes are collected in a batch and published when the outermost batch ends:
// removals as contiguous ranges from the highest, insertions as ascending ranges,
// then dataChanged per contiguous range with only the roles that changed.
class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString header;
        int width = 80;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    // The share of a cell, 0 to 1, of the biggest value of its column in the list (a
    // double; none for cells without one): drawn by ShareBarDelegate.
    static constexpr int kShareRole = Qt::UserRole + 1;

    // Texts of up to this many columns (the widest live list's) live inside their row, so
    // that a row is one allocation; a wider list's texts take one more.
    static constexpr qsizetype kInlineColumns = 11;

    // The icons of a row: few of its cells have one, so only those are kept, inside the
    // row while there are at most two.
    class CellIcons {
    public:
        bool empty() const { return cells_.isEmpty(); }
        // The icon of a column; a null icon when it has none.
        const QIcon& operator[](qsizetype column) const;
        // False when the cell had that icon already.
        bool Set(int column, const QIcon& icon);

    private:
        struct Cell {
            int column;
            QIcon icon;
        };
        QVarLengthArray<Cell, 2> cells_;
    };

    struct Row {
        QVarLengthArray<QString, kInlineColumns> texts;
        CellIcons icons;
        QColor background;  // invalid: the list's own colour
        QColor textColor;   // invalid: the list's own colour
        bool bold = false;
        const void* data = nullptr;

    private:
        friend class ReportListModel;
        int index = -1;
        uint32_t dirtyRoles = 0;
        uint32_t dirtyColumns = 0;
        bool pending = false;
        bool removed = false;
        bool parking = false;  // removed, but kept among the parked rows
        uint64_t parkTag = 0;
        Row* after = nullptr;  // pending rows: the row this one follows (null: top)
        bool atEnd = false;    // pending rows: appended after the last row
        // While insertions are published: the pending rows placed after this one, in the
        // order they were asked for, chained through nextPlaced.
        Row* firstPlaced = nullptr;
        Row* lastPlaced = nullptr;
        Row* nextPlaced = nullptr;
    };

    // Groups changes; the outermost one publishes them when it ends.
    class Batch {
    public:
        explicit Batch(ReportListModel& model) : model_(model) { model_.BeginBatch(); }
        ~Batch() { model_.EndBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ReportListModel& model_;
    };

    explicit ReportListModel(QObject* parent = nullptr);
    ~ReportListModel() override;

    // Columns are set up once, before rows exist.
    void AddColumn(const QString& header, int width, Qt::Alignment alignment);
    // A column after all AddColumn ones whose cells are not kept in the rows but made by
    // the cell source when shown: for values that change on every refresh and would cost
    // a text per row.
    void AddComputedColumn(const QString& header, int width, Qt::Alignment alignment);
    // Makes the text of a computed cell from the row's owner pointer and the column.
    void SetCellSource(std::function<QString(const void*, int)> source);
    // The share of a cell (kShareRole) from the row's owner pointer and the column;
    // negative: none.
    void SetShareSource(std::function<double(const void*, int)> source) {
        shareSource_ = std::move(source);
    }
    // The computed cells of these rows may have changed: one signal over the rows from
    // the first of them to the last (a view repaints what of that it shows), none when
    // there are none.
    void ComputedCellsChanged(const std::vector<const Row*>& rows);
    // A cell's text, kept or computed.
    QString CellText(const Row& row, int column) const;
    bool IsComputed(int column) const { return static_cast<size_t>(column) >= textColumns_; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const Column& ColumnAt(int column) const { return columns_[static_cast<size_t>(column)]; }

    void BeginBatch();
    void EndBatch();

    // A new row directly after the row of `predecessor` (at the top when that has no row).
    Row* InsertAfter(const void* predecessor, const void* data);
    Row* Append(const void* data);
    void Remove(Row* row);
    // Takes a row out of the list like Remove but keeps it, texts and all, so that it
    // can come back cheaply: Unpark puts it back after the row of `predecessor` if it is
    // still parked under the same tag (the caller's proof that its texts are current),
    // else returns null and the caller makes a new row. A new row for the same owner
    // drops the parked one; DropParked drops it when its texts go out of date.
    void Park(Row* row, uint64_t tag);
    Row* Unpark(const void* predecessor, const void* data, uint64_t tag);
    void DropParked(const void* data);
    void DropAllParked();
    size_t ParkedCount() const { return parked_.size(); }
    // Drops every row at once (a full rebuild follows).
    void Clear();
    // Room for this many rows in all, so that a long run of insertions does not grow the
    // row index step by step. Never shrinks anything.
    void Reserve(size_t rows);

    // A row outside the list, for trying texts: the setters fill it and publish nothing.
    std::unique_ptr<Row> NewDetachedRow() const;

    Row* Find(const void* data) const;
    Row* RowAt(int row) const { return rows_[static_cast<size_t>(row)].get(); }
    int RowIndex(const Row* row) const { return row->index; }
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // Cell and style setters mark only what really changed.
    void SetText(Row* row, int column, const QString& text);
    void SetIcon(Row* row, int column, const QIcon& icon);
    void SetBackground(Row* row, const QColor& colour);
    void SetTextColor(Row* row, const QColor& colour);
    void SetBold(Row* row, bool bold);

    void SetGridColors(bool use, const QColor& first, const QColor& second);
    // Where the tool tip of a cell comes from (asked only when one is shown): plain text,
    // empty for none.
    void SetToolTipSource(std::function<QString(const Row& row, int column)> source) {
        toolTips_ = std::move(source);
    }

    // Reorders the rows with a strict weak ordering; selection follows its rows.
    void Sort(const std::function<bool(const Row&, const Row&)>& less);
    // The same by a number per row, ascending or descending; faster on long lists.
    void SortByKey(const std::function<uint64_t(const Row&)>& key, bool ascending);

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetHeaderText(int column, const QString& text);

    // The colour a row is drawn on: its own, else the grid colour of its place; invalid
    // for the view's own.
    QColor RowBackground(const Row& row, int rowIndex) const;

private:
    void Reorder(const std::function<void()>& reorder);
    void Touch(Row* row, int column, uint32_t roleBits);
    void Commit();
    void CommitRemovals();
    void CommitInsertions();
    void CommitChanges();
    void Renumber(size_t from);
    void CommitLater();
    // A removed row leaves the model: a parking row goes among the parked ones unless
    // its owner has a row again, any other is freed.
    void Release(std::unique_ptr<Row> row);
    Row* Enqueue(std::unique_ptr<Row> row, const void* predecessor);

    std::vector<Column> columns_;
    size_t textColumns_ = 0;  // the columns whose texts the rows keep: the first ones
    std::function<QString(const void*, int)> cellSource_;
    std::function<double(const void*, int)> shareSource_;
    std::vector<std::unique_ptr<Row>> rows_;
    static uint64_t DataHash(const void* data) {
        return MixBits(reinterpret_cast<uintptr_t>(data));
    }
    EntryIndex<Row*, const void> byData_;  // the row of each owner pointer
    std::vector<std::unique_ptr<Row>> pending_;
    std::unordered_map<const void*, std::unique_ptr<Row>> parked_;
    std::vector<Row*> removedRows_;
    std::vector<Row*> dirtyRows_;
    int batchDepth_ = 0;
    bool commitQueued_ = false;
    bool useGridColors_ = false;
    QColor gridColor1_{Qt::white};
    QColor gridColor2_{Qt::white};
    std::function<QString(const Row&, int)> toolTips_;
};
