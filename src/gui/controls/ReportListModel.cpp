/*
 * Backs the report lists with a flat table model whose rows are found by an owner pointer (`data`)
 * and whose changes are published in batches. InsertAfter, Append, Remove and Park only queue rows
 * in pending_ and removedRows_. Commit publishes them at the end of the outermost batch, on the
 * next event-loop pass, or straight away when Touch runs outside a batch. It publishes removals,
 * then insertions, then cell changes, merged into ranges, or as one model reset when there would
 * be too many ranges. Cell texts are numbers into SharedTexts, one table for all lists, so equal
 * texts are stored once. Parked rows keep their cells for Unpark with the same tag.
 */
#include "gui/controls/ReportListModel.h"

#include <QFont>
#include <algorithm>
#include <bit>
#include <deque>

namespace {

// One bit per role, collected in a row's dirtyRoles, so several changes between commits are
// published once with only those roles.
enum RoleBit : uint8_t {
    kDisplay = 1u << 0,
    kDecoration = 1u << 1,
    kBackground = 1u << 2,
    kForeground = 1u << 3,
    kFont = 1u << 4,
};

// The dirtyColumns mask for a change to the whole row (colour, bold); CommitChanges then announces
// every column.
constexpr uint32_t kAllColumns = 0xFFFFFFFFu;

// Beyond this many separate ranges in one batch, announcing each range costs more than
// announcing the rows anew once (views redo their bookkeeping per range).
constexpr size_t kMaxRanges = 64;

// Example: kBackground alone gives BackgroundRole and ForegroundRole.
QList<int> RolesOf(uint32_t bits) {
    QList<int> roles;
    if (bits & kDisplay) {
        roles << Qt::DisplayRole;
    }
    if (bits & kDecoration) {
        roles << Qt::DecorationRole;
    }
    if (bits & kBackground) {
        roles << Qt::BackgroundRole;
    }
    // The text colour follows a background of the row's own.
    if (bits & (kForeground | kBackground)) {
        roles << Qt::ForegroundRole;
    }
    if (bits & kFont) {
        roles << Qt::FontRole;
    }
    return roles;
}

// Near-black or near-white, whichever reads better on `background` (perceived brightness).
QColor ContrastingText(const QColor& background) {
    // Example: yellow (255,255,0) gives (76245 + 149685) / 1000 = 225, so near-black text; navy
    // (0,0,128) gives 14592 / 1000 = 14, so near-white.
    const int brightness =
        (299 * background.red() + 587 * background.green() + 114 * background.blue()) / 1000;
    return brightness >= 128 ? QColor(20, 20, 20) : QColor(240, 240, 240);
}

// The texts of every list's cells, each kept once with the number of cells that hold it,
// found by its content. Numbers of texts no cell holds any more are given out again; a
// text's number is its place in records_ plus one (0: the empty text). GUI thread only.
class SharedTexts {
public:
    static SharedTexts& Instance() {
        static SharedTexts* texts = new SharedTexts;  // outlives every row, also at exit
        return *texts;
    }

    const QString& At(uint32_t id) const {
        static const QString empty;
        // Any nonzero id indexes records_ directly, so the text is only the one that was handed in
        // while the id is still held.
        return id == 0 ? empty : records_[id - 1].text;
    }

    // The number of `text`, held once more.
    uint32_t Acquire(const QString& text) {
        // Empty texts are never stored: id 0 holds nothing, and Release ignores it.
        if (text.isEmpty()) {
            return 0;
        }
        // Rows filled one after another are handed the very same strings (a pass's shared
        // texts): those are known by where their characters are, without hashing them.
        const auto at = reinterpret_cast<uintptr_t>(text.constData());
        // The slot is chosen by address, not content. Slots collide, and records are freed and
        // reused, so a hit is checked below.
        uint32_t& recent = recent_[MixBits(at) % recent_.size()];
        if (recent != 0) {
            Record& record = records_[recent - 1];
            // refs != 0 rejects a freed record. While the record holds its string, no other string
            // can have those characters' address, so equal address and size mean equal text
            // without comparing characters.
            if (record.refs != 0 && record.text.constData() == text.constData() &&
                record.text.size() == text.size()) {
                ++record.refs;
                return recent;
            }
        }
        // On a miss the recent slot is overwritten with the interned id, whatever it held before.
        recent = Intern(text);
        return recent;
    }

private:
    // Acquire for a text not recently handed in: found by its content, or kept anew.
    uint32_t Intern(const QString& text) {
        // Keeps the table at most half full, which guarantees the probe below reaches an empty
        // slot. Grow starts at 256 slots and doubles.
        if ((used_ + 1) * 2 > slots_.size()) {
            Grow();
        }
        // MixBits spreads qHash's bits before masking. The stored hash lets Release and Grow find
        // a text's home slot without hashing it again.
        const auto hash = static_cast<uint32_t>(MixBits(qHash(text)));
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        // Linear probing: every text sits in the run from its home slot to the first empty slot,
        // so an empty slot ends the search.
        for (; slots_[i] != 0; i = (i + 1) & mask) {
            Record& record = records_[slots_[i] - 1];
            if (record.hash == hash && record.text == text) {
                ++record.refs;
                return slots_[i];
            }
        }
        // Freed records are reused first, the last freed one first; a free record's hash field
        // holds the next free id.
        uint32_t id = freeList_;
        if (id != 0) {
            freeList_ = records_[id - 1].hash;
            records_[id - 1] = Record{text, hash, 1};
        } else {
            records_.push_back(Record{text, hash, 1});
            id = static_cast<uint32_t>(records_.size());
        }
        // i is the empty slot where the probe stopped, which is where this text belongs.
        slots_[i] = id;
        ++used_;
        return id;
    }

public:
    // Lets go of one hold on a text; the last one frees it.
    void Release(uint32_t id) {
        if (id == 0 || --records_[id - 1].refs != 0) {
            return;
        }
        Record& record = records_[id - 1];
        const size_t mask = slots_.size() - 1;
        size_t hole = record.hash & mask;
        // The loop starts at the text's home slot; the text is still in its probe run, because it
        // was held until now.
        while (slots_[hole] != id) {
            hole = (hole + 1) & mask;
        }
        // Later texts of the probe run move up into the hole unless their home lies after it.
        slots_[hole] = 0;
        for (size_t i = (hole + 1) & mask; slots_[i] != 0; i = (i + 1) & mask) {
            const size_t home = records_[slots_[i] - 1].hash & mask;
            // Backward-shift deletion. An entry whose home lies cyclically in (hole, i] can still
            // be reached and stays; any other entry would be cut off by the hole, so it moves into
            // it. With mask 255, hole 254 and i 1: home 255 stays, home 250 moves to 254.
            const bool homeInGap =
                hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!homeInGap) {
                slots_[hole] = slots_[i];
                slots_[i] = 0;
                hole = i;
            }
        }
        --used_;
        // Dropping the string now frees its characters at once instead of when the record is
        // reused.
        record.text = QString();
        record.hash = freeList_;  // a free record chains the next free one here
        freeList_ = id;
    }

private:
    // refs 0 marks a free record, whose hash then holds the next free record's id.
    struct Record {
        QString text;
        uint32_t hash = 0;
        uint32_t refs = 0;
    };

    void Grow() {
        // The slots are rebuilt from the records, not from the old slots. Free records are
        // skipped, and each held text goes to its home slot or the first empty slot after it.
        const size_t size = std::max<size_t>(256, slots_.size() * 2);
        slots_.assign(size, 0);
        const size_t mask = size - 1;
        for (size_t id = 1; id <= records_.size(); ++id) {
            const Record& record = records_[id - 1];
            if (record.refs == 0) {
                continue;
            }
            size_t i = record.hash & mask;
            while (slots_[i] != 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = static_cast<uint32_t>(id);
        }
    }

    std::deque<Record> records_;   // stable places: a text's reference holds while it is held
    std::vector<uint32_t> slots_;  // text numbers by hash; 0: empty; at most half full
    size_t used_ = 0;
    uint32_t freeList_ = 0;               // the first free record's number; 0: none
    // Ids here may be stale or freed; Acquire checks each one before trusting it.
    std::array<uint32_t, 256> recent_{};  // texts handed in lately, by character address
};

}  // namespace

// Each cell gives up its hold. After resize has widened past the inline room, the ids live in a
// heap array, which is freed here.
ReportListModel::CellTexts::~CellTexts() {
    SharedTexts& shared = SharedTexts::Instance();
    const uint32_t* ids = Ids();
    for (qsizetype i = 0; i < size(); ++i) {
        shared.Release(ids[i]);
    }
    if (Outside()) {
        delete[] OutsideIds();
    }
}

const QString& ReportListModel::CellTexts::operator[](qsizetype column) const {
    return SharedTexts::Instance().At(Ids()[column]);
}

const QString& ReportListModel::CellTexts::const_iterator::operator*() const {
    return SharedTexts::Instance().At(*at_);
}

bool ReportListModel::CellTexts::Set(qsizetype column, const QString& text) {
    SharedTexts& shared = SharedTexts::Instance();
    uint32_t& cell = Ids()[column];
    // An equal text returns false, so SetText marks nothing dirty.
    if (shared.At(cell) == text) {
        return false;
    }
    const uint32_t id = shared.Acquire(text);
    shared.Release(cell);
    cell = id;
    return true;
}

void ReportListModel::CellTexts::resize(qsizetype columns) {
    const auto size = static_cast<uint32_t>(columns);
    const auto held = static_cast<uint32_t>(this->size());
    SharedTexts& shared = SharedTexts::Instance();
    uint32_t* ids = Ids();
    // Cells beyond the new width are released and zeroed, so a later widening finds empty texts
    // there.
    for (uint32_t i = size; i < held; ++i) {
        shared.Release(ids[i]);
        ids[i] = 0;
    }
    // A new heap array, exactly `size` zero-filled ids, is made only when widening past
    // kInlineColumns or when already outside. Its pointer is kept in the bytes of inline_, and
    // kOutside in size_ marks that.
    if (size > held && (Outside() || size > kInlineColumns)) {
        // Only ever widened: a list that narrows keeps its cells where they are.
        auto* wider = new uint32_t[size]();
        std::copy(ids, ids + held, wider);
        if (Outside()) {
            delete[] ids;
        }
        std::memcpy(inline_.data(), &wider, sizeof wider);
        size_ = size | kOutside;
        return;
    }
    // Narrowing, or widening within the inline room, only changes the count; an outside array is
    // never moved back inline.
    size_ = size | (size_ & kOutside);
}

ReportListModel::ReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

ReportListModel::~ReportListModel() = default;

void ReportListModel::AddColumn(const QString& header, int width, Qt::Alignment alignment) {
    const int at = ColumnCount();
    beginInsertColumns({}, at, at);
    columns_.push_back(Column{header, width, alignment});
    // textColumns_ becomes the full column count, so text columns must be added before computed
    // ones; otherwise an earlier computed column would turn into a text column.
    textColumns_ = columns_.size();
    for (auto& row : rows_) {
        // Existing rows get an empty cell for the new column.
        row->texts.resize(textColumns_);
    }
    endInsertColumns();
}

// A computed column stores no text; CellText asks cellSource_ for it with the row's data.
void ReportListModel::AddComputedColumn(const QString& header, int width, Qt::Alignment alignment) {
    const int at = ColumnCount();
    beginInsertColumns({}, at, at);
    columns_.push_back(Column{header, width, alignment});
    endInsertColumns();
}

void ReportListModel::SetCellSource(std::function<QString(const void*, int)> source) {
    cellSource_ = std::move(source);
}

void ReportListModel::ComputedCellsChanged(const std::vector<const Row*>& rows) {
    if (textColumns_ >= columns_.size()) {
        return;
    }
    // first starts past the end and last at -1, so any published row narrows them. The signal then
    // spans every row between the lowest and highest index, including unchanged ones.
    int first = RowCount();
    int last = -1;
    for (const Row* row : rows) {
        // Rows not (or no longer) in the list are published whole when they come.
        if (row->pending || row->removed || row->index < 0) {
            continue;
        }
        first = std::min(first, row->index);
        last = std::max(last, row->index);
    }
    if (last < 0) {
        return;
    }
    emit dataChanged(index(first, static_cast<int>(textColumns_)), index(last, ColumnCount() - 1),
                     {Qt::DisplayRole, kShareRole});
}

void ReportListModel::AllComputedCellsChanged() {
    if (rows_.empty() || textColumns_ >= columns_.size()) {
        return;
    }
    emit dataChanged(index(0, static_cast<int>(textColumns_)),
                     index(RowCount() - 1, ColumnCount() - 1), {Qt::DisplayRole, kShareRole});
}

QString ReportListModel::CellText(const Row& row, int column) const {
    const auto c = static_cast<size_t>(column);
    if (c < textColumns_) {
        return row.texts[static_cast<qsizetype>(c)];
    }
    // A computed cell is empty while no source is set.
    return cellSource_ ? cellSource_(row.data, column) : QString();
}

void ReportListModel::SetHeaderText(int column, const QString& text) {
    if (column < 0 || column >= ColumnCount()) {
        return;
    }
    columns_[static_cast<size_t>(column)].header = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void ReportListModel::BeginBatch() {
    ++batchDepth_;
}

void ReportListModel::EndBatch() {
    // Batches nest, and only the outermost EndBatch commits.
    if (--batchDepth_ == 0) {
        Commit();
    }
}

ReportListModel::Row* ReportListModel::InsertAfter(const void* predecessor, const void* data) {
    if (data && !parked_.empty()) {
        // The parked row for this data is dropped, since parked_ keeps at most one row per data.
        parked_.erase(data);  // the new row has the current texts
    }
    auto row = std::make_unique<Row>();
    row->texts.resize(textColumns_);
    row->data = data;
    return Enqueue(std::move(row), predecessor);
}

ReportListModel::Row* ReportListModel::Enqueue(std::unique_ptr<Row> row, const void* predecessor) {
    row->pending = true;
    // The predecessor is turned into a Row pointer now. If that row goes before the commit,
    // CommitRemovals moves the anchor. A null or unknown predecessor means the top, unless Append
    // sets atEnd.
    row->after = predecessor ? Find(predecessor) : nullptr;
    Row* raw = row.get();
    pending_.push_back(std::move(row));
    if (raw->data) {
        // byData_ keeps the newest row per data: Put replaces an earlier row of the same data in
        // its slot.
        byData_.Put(raw);
    }
    CommitLater();
    return raw;
}

ReportListModel::Row* ReportListModel::Append(const void* data) {
    Row* row = InsertAfter(nullptr, data);
    // Without this flag, a pending row with no predecessor would go to the top.
    row->atEnd = true;
    return row;
}

void ReportListModel::Remove(Row* row) {
    if (!row || row->removed) {
        return;
    }
    row->removed = true;
    // Find stops returning the row at once, but rows_ or pending_ keeps owning it until
    // CommitRemovals.
    byData_.Erase(row);
    removedRows_.push_back(row);
    CommitLater();
}

void ReportListModel::Park(Row* row, uint64_t tag) {
    if (!row || row->removed) {
        return;
    }
    Remove(row);
    // This is set after Remove so that Release, during CommitRemovals, moves the row into parked_
    // instead of freeing it.
    row->parking = true;
    row->parkTag = tag;
}

ReportListModel::Row* ReportListModel::Unpark(const void* predecessor, const void* data,
                                              uint64_t tag) {
    if (parked_.empty()) {
        return nullptr;
    }
    const auto it = parked_.find(data);
    if (it == parked_.end()) {
        return nullptr;
    }
    std::unique_ptr<Row> row = std::move(it->second);
    parked_.erase(it);
    // The row has already left parked_, so on a tag mismatch it is freed when `row` goes out of
    // scope.
    if (row->parkTag != tag) {
        return nullptr;
    }
    row->removed = false;
    row->parking = false;
    // Dirty marks are cleared because the row is published whole when it is inserted.
    row->dirtyRoles = 0;
    row->dirtyColumns = 0;
    return Enqueue(std::move(row), predecessor);
}

void ReportListModel::DropParked(const void* data) {
    if (!parked_.empty()) {
        parked_.erase(data);
    }
}

void ReportListModel::DropAllParked() {
    parked_.clear();
}

void ReportListModel::Release(std::unique_ptr<Row> row) {
    // Returning frees the row. It is kept only if it was parked, has data, and no live row for
    // that data exists.
    if (!row->parking || !row->data || Find(row->data) != nullptr) {
        return;
    }
    row->pending = false;
    row->after = nullptr;
    row->atEnd = false;
    row->index = -1;
    // This replaces any row already parked for the same data.
    parked_[row->data] = std::move(row);
}

void ReportListModel::Clear() {
    beginResetModel();
    rows_.clear();
    pending_.clear();
    parked_.clear();
    removedRows_.clear();
    dirtyRows_.clear();
    // byData_ is emptied together with the rows so that it keeps no pointer to a freed row.
    byData_.Clear();
    endResetModel();
}

void ReportListModel::Reserve(size_t rows) {
    byData_.Reserve(rows);
    if (rows > rows_.size()) {
        rows_.reserve(rows);
        // pending_ only needs room for the rows beyond the current count.
        pending_.reserve(rows - rows_.size());
    }
}

std::unique_ptr<ReportListModel::Row> ReportListModel::NewDetachedRow() const {
    auto row = std::make_unique<Row>();
    row->texts.resize(textColumns_);
    // removed makes Touch ignore the row, and it is never put into byData_.
    row->removed = true;  // never published
    return row;
}

ReportListModel::Row* ReportListModel::Find(const void* data) const {
    return data ? byData_.Find(data) : nullptr;
}

size_t ReportListModel::OwnerIndex::SlotOf(const void* data) const {
    const size_t mask = slots_.size() - 1;
    // Returns the slot that holds `data`, or the empty slot where it would go; it needs a
    // non-empty table with a free slot.
    size_t i = Hash(data) & mask;
    while (slots_[i] != nullptr && slots_[i]->data != data) {
        i = (i + 1) & mask;
    }
    return i;
}

ReportListModel::Row* ReportListModel::OwnerIndex::Find(const void* data) const {
    // With nothing stored, slots_ may have no slots at all, so SlotOf is not called.
    return used_ == 0 ? nullptr : slots_[SlotOf(data)];
}

void ReportListModel::OwnerIndex::Put(Row* row) {
    // Growing first keeps a free slot for the probe: 16 slots at first, then double. It grows even
    // when the data is already present.
    if ((used_ + 1) * 2 > slots_.size()) {
        Grow(std::max<size_t>(16, slots_.size() * 2));
    }
    Row*& slot = slots_[SlotOf(row->data)];
    // used_ counts only a slot that was empty; a row of the same data is simply replaced.
    used_ += slot == nullptr ? 1 : 0;
    slot = row;
}

void ReportListModel::OwnerIndex::Erase(const Row* row) {
    if (used_ == 0 || row->data == nullptr) {
        return;
    }
    size_t hole = SlotOf(row->data);
    if (slots_[hole] != row) {
        return;  // another row of the same owner took its place
    }
    // Later rows of the probe run move up into the hole unless their home lies after it.
    const size_t mask = slots_.size() - 1;
    slots_[hole] = nullptr;
    --used_;
    for (size_t i = (hole + 1) & mask; slots_[i] != nullptr; i = (i + 1) & mask) {
        const size_t home = Hash(slots_[i]->data) & mask;
        // The same backward-shift deletion as in SharedTexts::Release.
        const bool homeInGap = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (!homeInGap) {
            slots_[hole] = slots_[i];
            slots_[i] = nullptr;
            hole = i;
        }
    }
}

void ReportListModel::OwnerIndex::Reserve(size_t rows) {
    if (rows * 2 > slots_.size()) {
        // bit_ceil keeps the size a power of two, as the masks need: 100 rows ask for 200 slots
        // and get 256.
        Grow(std::bit_ceil(std::max<size_t>(16, rows * 2)));
    }
}

void ReportListModel::OwnerIndex::Grow(size_t size) {
    std::vector<Row*> old = std::exchange(slots_, std::vector<Row*>(size, nullptr));
    for (Row* row : old) {
        if (row != nullptr) {
            // Each row is placed again under the new mask.
            slots_[SlotOf(row->data)] = row;
        }
    }
}

void ReportListModel::SetText(Row* row, int column, const QString& text) {
    // The cast turns a negative column into a huge one, so it is ignored as well.
    if (static_cast<size_t>(column) >= textColumns_) {
        return;  // a computed cell has no text of its own
    }
    if (row->texts.Set(column, text)) {
        Touch(row, column, kDisplay);
    }
}

void ReportListModel::SetIcon(Row* row, int column, const QIcon& icon) {
    // Only an icon that differs from the stored one marks the row.
    if (row->icons.Set(column, icon)) {
        Touch(row, column, kDecoration);
    }
}

const QIcon& ReportListModel::CellIcons::operator[](qsizetype column) const {
    static const QIcon none;
    // A column number of -1 marks a free inline place. A column without an icon gives the shared
    // null icon.
    for (int i = 0; i < kInline; ++i) {
        if (columns_[i] == column) {
            return icons_[i];
        }
    }
    if (more_) {
        for (const Cell& cell : *more_) {
            if (cell.column == column) {
                return cell.icon;
            }
        }
    }
    return none;
}

bool ReportListModel::CellIcons::Set(int column, const QIcon& icon) {
    const auto changed = [&icon](QIcon& held) {
        // Icons are compared by cacheKey: a copy of the held icon counts as unchanged, and a
        // separately made icon counts as a change.
        if (held.cacheKey() == icon.cacheKey()) {
            return false;
        }
        held = icon;
        return true;
    };
    for (int i = 0; i < kInline; ++i) {
        if (columns_[i] == column) {
            return changed(icons_[i]);
        }
    }
    if (more_) {
        for (Cell& cell : *more_) {
            if (cell.column == column) {
                return changed(cell.icon);
            }
        }
    }
    // When no place was found for the column, storing a null icon would change nothing.
    if (icon.isNull()) {
        return false;  // a cell without an icon needs no place
    }
    for (int i = 0; i < kInline; ++i) {
        if (columns_[i] < 0) {
            columns_[i] = static_cast<int16_t>(column);
            icons_[i] = icon;
            return true;
        }
    }
    if (!more_) {
        more_ = std::make_unique<std::vector<Cell>>();
    }
    more_->push_back(Cell{column, icon});
    return true;
}

void ReportListModel::SetBackground(Row* row, const QColor& colour) {
    if (!row->background.Set(colour)) {
        return;
    }
    // The text colour follows the background it is drawn on.
    Touch(row, -1, kBackground | kForeground);
}

void ReportListModel::SetTextColor(Row* row, const QColor& colour) {
    if (!row->textColor.Set(colour)) {
        return;
    }
    // The whole row (-1) is marked, and only the foreground role.
    Touch(row, -1, kForeground);
}

void ReportListModel::SetBold(Row* row, bool bold) {
    if (row->bold == bold) {
        return;
    }
    row->bold = bold;
    Touch(row, -1, kFont);
}

void ReportListModel::SetGridColors(bool use, const QColor& first, const QColor& second) {
    // Unchanged settings emit nothing. Otherwise every cell's background and derived text colour
    // are announced.
    if (use == useGridColors_ && first == gridColor1_ && second == gridColor2_) {
        return;
    }
    useGridColors_ = use;
    gridColor1_ = first;
    gridColor2_ = second;
    if (!rows_.empty() && !columns_.empty()) {
        emit dataChanged(index(0, 0), index(RowCount() - 1, ColumnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

void ReportListModel::Touch(Row* row, int column, uint8_t roleBits) {
    // A pending row gets no dirty mark; nor does a removed one.
    if (row->pending || row->removed) {
        return;  // published whole with its insertion, or going away
    }
    // A row enters dirtyRows_ only while it has no dirty roles, so it is listed once.
    if (row->dirtyRoles == 0) {
        dirtyRows_.push_back(row);
    }
    row->dirtyRoles |= roleBits;
    // Columns from 31 up share bit 31: column 3 gives 0x8, and column 40 gives bit 31.
    row->dirtyColumns |= column < 0 ? kAllColumns : (1u << std::min(column, 31));
    // Outside a batch, Commit also publishes any queued removals and insertions at once.
    if (batchDepth_ == 0) {
        Commit();
    }
}

void ReportListModel::CommitLater() {
    // commitQueued_ keeps at most one queued call.
    if (batchDepth_ > 0 || commitQueued_) {
        return;
    }
    // A structural change outside a batch is published on the next pass of the event loop.
    commitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // If a batch is open when the call runs, that batch's EndBatch commits instead.
            commitQueued_ = false;
            if (batchDepth_ == 0) {
                Commit();
            }
        },
        Qt::QueuedConnection);
}

void ReportListModel::Commit() {
    // Changes of rows that are going away are not published.
    std::erase_if(dirtyRows_, [](const Row* row) { return row->removed; });
    // Removals come first so pending rows are re-anchored before they are placed; changes come
    // last so they use the final row indexes.
    CommitRemovals();
    CommitInsertions();
    CommitChanges();
}

void ReportListModel::CommitRemovals() {
    if (removedRows_.empty()) {
        return;
    }
    // A pending row placed after a row that goes away stays where that row was.
    for (auto& p : pending_) {
        // This walks past a chain of removed anchors. A removed pending anchor hands on its own
        // anchor, and its atEnd when it had none. A removed published anchor is replaced by the
        // nearest kept row above it, or the top.
        while (p->after && p->after->removed) {
            Row* gone = p->after;
            if (gone->pending) {
                p->atEnd = gone->atEnd && !gone->after;
                p->after = gone->after;
            } else {
                // Example: the anchor at index 5 is removed, and so are rows 4 and 3, so the row
                // goes after row 2.
                int at = gone->index - 1;
                while (at >= 0 && rows_[static_cast<size_t>(at)]->removed) {
                    --at;
                }
                p->after = at >= 0 ? rows_[static_cast<size_t>(at)].get() : nullptr;
            }
        }
    }
    // Published rows that go, read before removed pending rows are freed below.
    std::vector<int> gone;
    gone.reserve(removedRows_.size());
    // Indexes are read here because Release below may free these rows.
    for (Row* row : removedRows_) {
        if (!row->pending) {
            gone.push_back(row->index);
        }
    }
    removedRows_.clear();
    for (auto& row : pending_) {
        if (row->removed) {
            // Release either parks the row or frees it; the emptied slot is erased next.
            Release(std::move(row));
        }
    }
    std::erase(pending_, nullptr);

    // Highest first, so removing a range does not shift the ranges still to come: {2,3,7} gives
    // (7,7) and then (2,3).
    std::sort(gone.begin(), gone.end(), std::greater<>());
    std::vector<std::pair<int, int>> ranges;  // first, last; highest first
    size_t i = 0;
    while (i < gone.size()) {
        const int last = gone[i];
        int first = last;
        ++i;
        while (i < gone.size() && gone[i] == first - 1) {
            first = gone[i];
            ++i;
        }
        ranges.emplace_back(first, last);
    }
    if (ranges.size() > kMaxRanges) {
        beginResetModel();
        // One pass: the rows that stay move up and are numbered anew.
        size_t kept = 0;
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r]->removed) {
                Release(std::move(rows_[r]));
                continue;
            }
            // The index is set before the move, while rows_[r] still holds the row.
            rows_[r]->index = static_cast<int>(kept);
            if (kept != r) {
                rows_[kept] = std::move(rows_[r]);
            }
            ++kept;
        }
        rows_.resize(kept);
        endResetModel();
        return;
    }
    for (const auto& [first, last] : ranges) {
        beginRemoveRows({}, first, last);
        for (int k = first; k <= last; ++k) {
            Release(std::move(rows_[static_cast<size_t>(k)]));
        }
        // The erase shifts the rows below the range up to fill its place.
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }
    if (!gone.empty()) {
        // gone.back() is the lowest removed index; every row from there on has moved.
        Renumber(static_cast<size_t>(gone.back()));
    }
}

bool ReportListModel::AppendPendingChain() {
    // Each pending row follows the one asked for before it, the first the last row: the
    // rows a long run of insertions in order adds (a list's first fill) go below the others
    // as one range, without placing every row of the list anew.
    Row* const last = rows_.empty() ? nullptr : rows_.back().get();
    for (size_t i = 0; i < pending_.size(); ++i) {
        // (With no rows yet, the top and the end are one place.)
        if (pending_[i]->after != (i == 0 ? last : pending_[i - 1].get())) {
            return false;
        }
    }
    const size_t first = rows_.size();
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + pending_.size() - 1));
    rows_.reserve(first + pending_.size());
    for (auto& row : pending_) {
        row->pending = false;
        row->after = nullptr;
        row->atEnd = false;
        row->index = static_cast<int>(rows_.size());
        rows_.push_back(std::move(row));
    }
    ClearPending();
    endInsertRows();
    return true;
}

void ReportListModel::CommitInsertions() {
    if (pending_.empty()) {
        return;
    }
    if (AppendPendingChain()) {
        return;
    }
    // Each pending row goes directly after its predecessor as it was asked, so a later
    // row with the same predecessor comes first: children are expanded newest first.
    std::vector<Row*> top;
    std::vector<Row*> end;
    for (size_t i = 0; i < pending_.size(); ++i) {
        Row* row = pending_[i].get();
        // Until it is published, index holds the row's slot in pending_, which takePending uses.
        row->index = static_cast<int>(i);  // slot in pending_ until published
        // Rows anchored on the same row are linked in request order through firstPlaced,
        // lastPlaced and nextPlaced.
        if (row->after) {
            Row* parent = row->after;
            if (parent->lastPlaced) {
                parent->lastPlaced->nextPlaced = row;
            } else {
                parent->firstPlaced = row;
            }
            parent->lastPlaced = row;
        } else if (row->atEnd) {
            end.push_back(row);
        } else {
            top.push_back(row);
        }
    }

    std::vector<Row*> order;
    order.reserve(rows_.size() + pending_.size());
    // Runs of pending rows in the new order, counted as it is built.
    size_t runs = 0;
    bool inRun = false;
    // A run starts each time a pending row follows a published one; each run becomes one
    // beginInsertRows.
    auto place = [&order, &runs, &inRun](Row* row, bool pending) {
        order.push_back(row);
        runs += pending && !inRun ? 1 : 0;
        inRun = pending;
    };
    std::vector<Row*> stack;
    // Pushes the rows placed after `parent` so that the newest is taken first.
    auto pushPlaced = [&stack](Row* parent) {
        const size_t from = stack.size();
        // Pushing in request order leaves the newest row on top. The links are cleared so the next
        // commit starts clean.
        for (Row* kid = parent->firstPlaced; kid;) {
            Row* next = kid->nextPlaced;
            kid->nextPlaced = nullptr;
            stack.push_back(kid);
            kid = next;
        }
        parent->firstPlaced = nullptr;
        parent->lastPlaced = nullptr;
        return stack.size() > from;
    };
    auto expand = [&](Row* parent) {
        if (!pushPlaced(parent)) {
            return;
        }
        // Depth first: a placed row's own rows follow it before its older siblings. If A gets P1,
        // then P2, and P1 gets Q, the order is A, P2, P1, Q.
        while (!stack.empty()) {
            Row* next = stack.back();
            stack.pop_back();
            place(next, true);
            pushPlaced(next);
        }
    };
    // Reversed so the newest top row comes first, like siblings.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        place(*it, true);
        expand(*it);
    }
    for (auto& row : rows_) {
        place(row.get(), false);
        expand(row.get());
    }
    // End rows keep request order below all rows.
    for (Row* row : end) {
        place(row, true);
        expand(row);
    }

    auto takePending = [this](Row* row) {
        std::unique_ptr<Row> owned = std::move(pending_[static_cast<size_t>(row->index)]);
        row->pending = false;
        row->after = nullptr;
        row->atEnd = false;
        return owned;
    };
    if (runs > kMaxRanges) {
        beginResetModel();
        // A published row's index is still its place in the old order; each row gets
        // its new one as it is moved.
        std::vector<std::unique_ptr<Row>> existing = std::exchange(rows_, {});
        rows_.reserve(order.size());
        for (Row* row : order) {
            std::unique_ptr<Row> owned = row->pending
                                             ? takePending(row)
                                             : std::move(existing[static_cast<size_t>(row->index)]);
            row->index = static_cast<int>(rows_.size());
            rows_.push_back(std::move(owned));
        }
        ClearPending();
        endResetModel();
        return;
    }

    size_t firstChanged = order.size();
    size_t i = 0;
    // Runs are inserted left to right, so everything before `first` is already in its final place
    // and the run goes at `first`. For order A, P, B, Q, P goes in at 1 and Q at 3.
    while (i < order.size()) {
        if (!order[i]->pending) {
            ++i;
            continue;
        }
        const size_t first = i;
        while (i < order.size() && order[i]->pending) {
            ++i;
        }
        std::vector<std::unique_ptr<Row>> run;
        run.reserve(i - first);
        for (size_t k = first; k < i; ++k) {
            run.push_back(takePending(order[k]));
        }
        firstChanged = std::min(firstChanged, first);
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(i - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                     std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        endInsertRows();
    }
    ClearPending();
    // Rows above the first insertion keep their indexes.
    Renumber(firstChanged);
}

void ReportListModel::ClearPending() {
    // The room a long run of insertions reserved (a first fill) is not kept for the few
    // rows a refresh adds.
    constexpr size_t kKeptRoom = 4096;
    if (pending_.capacity() > kKeptRoom) {
        pending_ = std::vector<std::unique_ptr<Row>>();
    } else {
        pending_.clear();
    }
}

void ReportListModel::CommitChanges() {
    if (dirtyRows_.empty()) {
        return;
    }
    // Sorting by index lets neighbouring rows merge into one range.
    std::sort(dirtyRows_.begin(), dirtyRows_.end(),
              [](const Row* a, const Row* b) { return a->index < b->index; });
    const int lastColumn = ColumnCount() - 1;
    size_t i = 0;
    while (i < dirtyRows_.size()) {
        const int first = dirtyRows_[i]->index;
        int last = first;
        uint32_t roles = 0;
        uint32_t columns = 0;
        // `<= last + 1` merges consecutive rows into one range.
        while (i < dirtyRows_.size() && dirtyRows_[i]->index <= last + 1) {
            Row* row = dirtyRows_[i];
            last = row->index;
            roles |= row->dirtyRoles;
            columns |= row->dirtyColumns;
            row->dirtyRoles = 0;
            row->dirtyColumns = 0;
            ++i;
        }
        int left = 0;
        int right = lastColumn;
        if (columns != kAllColumns) {
            // Example: mask 0b1010 gives columns 1 to 3; right is capped at the last column.
            left = std::countr_zero(columns);
            right = std::min(lastColumn, 31 - std::countl_zero(columns));
        }
        emit dataChanged(index(first, left), index(last, right), RolesOf(roles));
    }
    dirtyRows_.clear();
}

void ReportListModel::Renumber(size_t from) {
    for (size_t i = from; i < rows_.size(); ++i) {
        rows_[i]->index = static_cast<int>(i);
    }
}

void ReportListModel::Reorder(const std::function<void()>& reorder) {
    // Committing first makes rows_ complete and its indexes current before persistent indexes are
    // read.
    Commit();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the selection and the current cell, are held as Row pointers
    // across the reorder.
    const QModelIndexList before = persistentIndexList();
    std::vector<const Row*> held;
    held.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before) {
        held.push_back(rows_[static_cast<size_t>(index.row())].get());
    }
    reorder();
    // After renumbering, each persistent index moves to its row's new place and keeps its column.
    Renumber(0);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(index(held[static_cast<size_t>(i)]->index, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReportListModel::Sort(const std::function<bool(const Row&, const Row&)>& less) {
    Reorder([&] {
        // A stable sort keeps rows that compare equal in their order.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
                             return less(*a, *b);
                         });
    });
}

void ReportListModel::SortByKey(const std::function<uint64_t(const Row&)>& key, bool ascending) {
    Reorder([&] {
        // Keys are computed once per row; equal keys keep their order.
        std::vector<std::pair<uint64_t, size_t>> keyed;
        keyed.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            // i remembers each row's old place, so keys are computed once.
            keyed.emplace_back(key(*rows_[i]), i);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
            // Descending swaps the operands, so equal keys stay in order.
            return ascending ? a.first < b.first : b.first < a.first;
        });
        std::vector<std::unique_ptr<Row>> sorted;
        sorted.reserve(rows_.size());
        for (const auto& [k, i] : keyed) {
            sorted.push_back(std::move(rows_[i]));
        }
        rows_ = std::move(sorted);
    });
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : RowCount();
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount()) {
        return {};
    }
    const Row& row = *rows_[static_cast<size_t>(index.row())];
    const auto column = static_cast<size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return CellText(row, index.column());
        case Qt::DecorationRole:
            if (const QIcon& icon = row.icons[index.column()]; !icon.isNull()) {
                return icon;
            }
            return {};
        case Qt::BackgroundRole: {
            const QColor back = RowBackground(row, index.row());
            // Without a colour the variant is empty, and the view uses its own.
            return back.isValid() ? QVariant(back) : QVariant();
        }
        case Qt::ForegroundRole: {
            if (row.textColor.isValid()) {
                // The row's own text colour wins over the contrasting one.
                return row.textColor.Get();
            }
            // A row with a colour of its own gets text that reads on it whatever the
            // theme's text colour is (a dark theme's light text on a light row is lost).
            const QColor back = RowBackground(row, index.row());
            return back.isValid() ? QVariant(ContrastingText(back)) : QVariant();
        }
        case Qt::FontRole:
            if (row.bold) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::TextAlignmentRole:
            // Vertical centring is always added to the column's alignment.
            return QVariant::fromValue(columns_[column].alignment | Qt::AlignVCenter);
        case kShareRole:
            if (shareSource_) {
                const double share = shareSource_(row.data, index.column());
                // A negative share means there is none, which gives an empty variant.
                return share >= 0 ? QVariant(share) : QVariant();
            }
            return {};
        case Qt::ToolTipRole:
            if (toolTips_) {
                const QString tip = toolTips_(row, index.column());
                return tip.isEmpty() ? QVariant() : QVariant(tip);
            }
            return {};
        default:
            return {};
    }
}

QColor ReportListModel::RowBackground(const Row& row, int rowIndex) const {
    if (row.background.isValid()) {
        return row.background.Get();
    }
    if (useGridColors_) {
        // Grid colours go by the displayed row index, so they follow sorting: even rows take the
        // first colour, odd rows the second.
        return (rowIndex % 2 == 0) ? gridColor1_ : gridColor2_;
    }
    return {};
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers inside the column range have data.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columns_[static_cast<size_t>(section)].header;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(columns_[static_cast<size_t>(section)].alignment |
                                   Qt::AlignVCenter);
    }
    return {};
}
