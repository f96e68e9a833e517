#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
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

    // The texts of a row's cells. Each cell holds the number of a text kept once for every
    // list of the program however many cells show it, with a count of those cells; a text
    // goes when its last cell lets go of it. GUI thread only.
    class CellTexts {
    public:
        CellTexts() = default;
        ~CellTexts();
        CellTexts(const CellTexts&) = delete;
        CellTexts& operator=(const CellTexts&) = delete;

        qsizetype size() const { return size_ & kSizeMask; }
        // The text of a column; an empty one when the cell has none.
        const QString& operator[](qsizetype column) const;
        // False when the cell had that text already.
        bool Set(qsizetype column, const QString& text);
        // Room for `columns` cells; new cells are empty.
        void resize(qsizetype columns);

        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = QString;
            using difference_type = std::ptrdiff_t;
            using pointer = const QString*;
            using reference = const QString&;
            explicit const_iterator(const uint32_t* at) : at_(at) {}
            reference operator*() const;
            const_iterator& operator++() {
                ++at_;
                return *this;
            }
            const_iterator operator++(int) { return const_iterator(at_++); }
            friend bool operator==(const const_iterator& a, const const_iterator& b) {
                return a.at_ == b.at_;
            }

        private:
            const uint32_t* at_;
        };
        const_iterator begin() const { return const_iterator(Ids()); }
        const_iterator end() const { return const_iterator(Ids() + size()); }

    private:
        // Set in size_ once the cells live outside: the inline room then holds the address
        // of their array (copied in and out, since that room is only aligned for its
        // numbers), so a row is not lengthened by a pointer that lists of usual width
        // never use.
        static constexpr uint32_t kOutside = 1u << 31;
        static constexpr uint32_t kSizeMask = kOutside - 1;

        bool Outside() const { return (size_ & kOutside) != 0; }
        uint32_t* OutsideIds() const {
            uint32_t* ids = nullptr;
            std::memcpy(&ids, inline_.data(), sizeof ids);
            return ids;
        }
        const uint32_t* Ids() const { return Outside() ? OutsideIds() : inline_.data(); }
        uint32_t* Ids() { return Outside() ? OutsideIds() : inline_.data(); }

        std::array<uint32_t, kInlineColumns> inline_{};  // 0: no text
        uint32_t size_ = 0;
    };

    // The icons of a row: few of its cells have one, so only those are kept, inside the
    // row while there are at most two, any further ones beside it.
    class CellIcons {
    public:
        CellIcons() = default;
        CellIcons(const CellIcons&) = delete;
        CellIcons& operator=(const CellIcons&) = delete;
        bool empty() const { return columns_[0] < 0; }
        // The icon of a column; a null icon when it has none.
        const QIcon& operator[](qsizetype column) const;
        // False when the cell had that icon already.
        bool Set(int column, const QIcon& icon);

    private:
        static constexpr int kInline = 2;
        struct Cell {
            int column;
            QIcon icon;
        };
        std::array<int16_t, kInline> columns_{-1, -1};  // -1: no cell in that place
        std::array<QIcon, kInline> icons_;
        std::unique_ptr<std::vector<Cell>> more_;
    };

    // A colour of a row's own, held as its RGBA value; invalid: the list's own colour.
    // Fully transparent black (RGBA 0) stands for the invalid colour: a row drawn in it
    // would show the list's own colours all the same.
    class RowColor {
    public:
        bool isValid() const { return rgba_ != 0; }
        QColor Get() const { return rgba_ != 0 ? QColor::fromRgba(rgba_) : QColor(); }
        // False when the row had that colour already.
        bool Set(const QColor& colour) {
            const QRgb rgba = ValueOf(colour);
            if (rgba == rgba_) {
                return false;
            }
            rgba_ = rgba;
            return true;
        }
        friend bool operator==(const RowColor& a, const QColor& b) { return a.rgba_ == ValueOf(b); }

    private:
        static QRgb ValueOf(const QColor& colour) { return colour.isValid() ? colour.rgba() : 0; }

        QRgb rgba_ = 0;
    };

    // One allocation per row of a long list: its fields are packed.
    struct Row {
        CellTexts texts;
        CellIcons icons;
        const void* data = nullptr;
        RowColor background;  // invalid: the list's own colour
        RowColor textColor;   // invalid: the list's own colour
        bool bold = false;

    private:
        friend class ReportListModel;
        bool pending = false;
        bool removed = false;
        bool parking = false;  // removed, but kept among the parked rows
        bool atEnd = false;    // pending rows: appended after the last row
        uint8_t dirtyRoles = 0;
        int index = -1;
        uint32_t dirtyColumns = 0;
        uint64_t parkTag = 0;
        Row* after = nullptr;  // pending rows: the row this one follows (null: top)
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
    // The computed cells of every row may have changed.
    void AllComputedCellsChanged();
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
    void Touch(Row* row, int column, uint8_t roleBits);
    void Commit();
    void CommitRemovals();
    void CommitInsertions();
    // Publishes the pending rows at the end in one range when they follow each other
    // there; false (nothing done) when they go anywhere else.
    bool AppendPendingChain();
    void CommitChanges();
    void ClearPending();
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
    // The row of each owner pointer: open addressing over the rows themselves, which hold
    // the key, so a slot is one pointer. Unlike an EntryIndex it stays at most half full:
    // every slot a probe passes means reading that row, and a row that is not in the list
    // (filtered out) is looked for often.
    class OwnerIndex {
    public:
        Row* Find(const void* data) const;
        // Makes `row` the row of its owner pointer, in place of any other.
        void Put(Row* row);
        // Takes `row` out if it is the row of its owner pointer.
        void Erase(const Row* row);
        void Reserve(size_t rows);
        void Clear() { *this = {}; }

    private:
        static size_t Hash(const void* data) {
            return static_cast<size_t>(MixBits(reinterpret_cast<uintptr_t>(data)));
        }
        size_t SlotOf(const void* data) const;  // its slot, or the empty one it would take
        void Grow(size_t size);

        std::vector<Row*> slots_;  // null: empty; at most half full
        size_t used_ = 0;
    };
    OwnerIndex byData_;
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
