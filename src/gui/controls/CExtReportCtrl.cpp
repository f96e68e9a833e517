/*
 * Makes a table view behave as a report list over a ReportListModel: one row is selected at a
 * time, rows have a fixed height, and columns can be moved, hidden and locked. Column widths,
 * order and hidden columns are exported as vectors of logical indexes and applied back after
 * checks. Across a model reset, the selected row and the top row are remembered by their data
 * pointers and found again with Find. A header click only emits SortRequested; sorting is left to
 * the owner, which shows the arrow through ShowSortIndicator. Cells whose text does not fit get a
 * plain-text tooltip.
 */
#include "gui/controls/CExtReportCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/ReportListModel.h"

namespace {

// Longer cut-off texts are cut to this many characters in the tooltip.
constexpr int kToolTipChars = 79;

}  // namespace

CExtReportCtrl::CExtReportCtrl(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are picked, not cells: Tab goes on to the next control.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Per-item scrolling makes the vertical scroll bar's value a row number, which the reset
    // handler and RestoreViewPlace depend on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum of 1 lets SetRowHeight use heights below the style's default minimum.
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // The last column takes what is left, so no blank area stays right of it.
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The filter records which mouse button pressed the header, so OnHeaderClicked can ignore
    // clicks that are not left clicks.
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, &CExtReportCtrl::OnHeaderClicked);
    // A right click on the header is about columns, not about the rows below it.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& at) { HeaderMenu()->popup(horizontalHeader()->mapToGlobal(at)); });
    setIconSize(QSize(16, 16));
    // The rowHeight_ member's starting value becomes the default row height.
    SetRowHeight(rowHeight_);
}

void CExtReportCtrl::SetReportModel(ReportListModel* model) {
    model_ = model;
    setModel(model);
    // A batch with many scattered changes is announced as a reset: the selected row and
    // the first visible row are kept across it.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Rows are remembered by their data pointer and not by their number, because their numbers
        // can change across the reset.
        const int current = SelectionMark();
        const int top = rowAt(0);
        keptCurrent_ = current >= 0 ? model_->RowAt(current)->data : nullptr;
        // rowAt(0) is -1 on an empty view, and it is range-checked against the row count, so
        // nothing is kept in that case.
        keptTop_ = top >= 0 && top < model_->RowCount() ? model_->RowAt(top)->data : nullptr;
        keptHorizontal_ = horizontalScrollBar()->value();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A row whose data is gone after the reset leaves no selection mark set.
        if (const ReportListModel::Row* row = keptCurrent_ ? model_->Find(keptCurrent_) : nullptr) {
            SetSelectionMark(model_->RowIndex(row));
        }
        if (const ReportListModel::Row* row = keptTop_ ? model_->Find(keptTop_) : nullptr) {
            // Per item: the scroll value is the first visible row.
            verticalScrollBar()->setValue(model_->RowIndex(row));
        }
        horizontalScrollBar()->setValue(keptHorizontal_);
        // Both are cleared, so a later reset cannot reuse pointers from this one.
        keptCurrent_ = keptTop_ = nullptr;
    });
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < model->ColumnCount(); ++i) {
        // Starting widths come from the model's column definitions, indexed by logical column.
        header->resizeSection(i, model->ColumnAt(i).width);
    }
}

void CExtReportCtrl::SetRowHeight(int pixels) {
    rowHeight_ = pixels;
    verticalHeader()->setDefaultSectionSize(pixels);
}

void CExtReportCtrl::SetColumnLocked(int column, bool locked) {
    // A locked column cannot be resized by the user, and UpdateHeaderMenu leaves it out of the
    // column menu.
    horizontalHeader()->setSectionResizeMode(
        column, locked ? QHeaderView::Fixed : QHeaderView::Interactive);
}

bool CExtReportCtrl::IsColumnLocked(int column) const {
    return horizontalHeader()->sectionResizeMode(column) == QHeaderView::Fixed;
}

void CExtReportCtrl::MoveColumnToEnd(int column) {
    QHeaderView* header = horizontalHeader();
    const int last = header->count() - 1;
    const int from = header->visualIndex(column);
    if (from >= 0 && last >= 0 && from != last) {
        // swapSections exchanges visual places, so the column that was last takes this column's
        // old place; the others do not move.
        header->swapSections(from, last);
    }
}

void CExtReportCtrl::ApplyColumnWidths(const std::vector<int32_t>& widths) {
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count() && i < static_cast<int>(widths.size()); ++i) {
        const int32_t value = widths[static_cast<size_t>(i)];
        if (value != 0) {
            // Only the low 16 bits are used as the width, for example 0x00010064 gives 100; an
            // entry of 0 keeps the current width.
            header->resizeSection(i, value & 0xFFFF);
        }
    }
}

void CExtReportCtrl::ApplyColumnOrder(const std::vector<int32_t>& order) {
    QHeaderView* header = horizontalHeader();
    const int count = header->count();
    // The order must list each logical column exactly once; a wrong size, an out-of-range entry or
    // a duplicate leaves the order as it was.
    if (static_cast<int>(order.size()) != count) {
        return;
    }
    std::vector<bool> seen(static_cast<size_t>(count), false);
    for (int32_t value : order) {
        if (value < 0 || value >= count || seen[static_cast<size_t>(value)]) {
            return;
        }
        seen[static_cast<size_t>(value)] = true;
    }
    for (int visual = 0; visual < count; ++visual) {
        // order[v] is the logical column wanted at visual place v; the places left of v are
        // already fixed, so moving from a later place leaves them as they are.
        header->moveSection(header->visualIndex(order[static_cast<size_t>(visual)]), visual);
    }
}

std::vector<int32_t> CExtReportCtrl::ColumnWidths() const {
    std::vector<int32_t> widths;
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        // Hidden columns report the width they have while hidden.
        widths.push_back(header->sectionSize(i));
    }
    // A last column stretched to the edge has the room that was left, not a width of its
    // own: 0 lets it start from its default next time.
    int last = header->count() - 1;
    // Hidden columns are skipped, so the rightmost shown column is the one that stretches.
    while (last >= 0 && header->isSectionHidden(header->logicalIndex(last))) {
        --last;
    }
    if (model_ && header->stretchLastSection() && last >= 0) {
        const int column = header->logicalIndex(last);
        // The column is reported as 0 only when it reaches the viewport's right edge and is wider
        // than the model's default, which means the stretch made it that wide.
        if (header->sectionPosition(column) + header->sectionSize(column) == header->length() &&
            header->length() == header->viewport()->width() &&
            header->sectionSize(column) > model_->ColumnAt(column).width) {
            widths[static_cast<size_t>(column)] = 0;
        }
    }
    return widths;
}

std::vector<int32_t> CExtReportCtrl::ColumnOrder() const {
    std::vector<int32_t> order;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Gives the logical column at each visual place, which is the form ApplyColumnOrder
        // accepts.
        order.push_back(header->logicalIndex(visual));
    }
    return order;
}

int CExtReportCtrl::SelectionMark() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel() ||
        !selectionModel()->isRowSelected(current.row(), current.parent())) {
        // A current index whose row is not selected does not count, so the result is -1 when
        // nothing is selected.
        return -1;
    }
    return current.row();
}

void CExtReportCtrl::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start &&
        current.row() <= end) {
        // The base class would move the cursor and the selection to a neighbour.
        selectionModel()->clear();
    }
    // The base class runs after the selection is cleared, so removing the selected row leaves no
    // row selected.
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void CExtReportCtrl::SetColumnShown(int column, bool shown) {
    QHeaderView* header = horizontalHeader();
    if (column < 0 || column >= header->count()) {
        return;
    }
    // At least one column stays.
    if (!shown && header->count() - header->hiddenSectionCount() <= 1) {
        return;
    }
    header->setSectionHidden(column, !shown);
    // A column shown again that is narrower than 8 pixels gets the model's default width, so it
    // does not come back too thin to see.
    if (shown && header->sectionSize(column) < 8 && model_) {
        header->resizeSection(column, model_->ColumnAt(column).width);
    }
}

std::vector<int32_t> CExtReportCtrl::HiddenColumns() const {
    std::vector<int32_t> hidden;
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) {
            hidden.push_back(i);
        }
    }
    return hidden;
}

void CExtReportCtrl::ApplyHiddenColumns(const std::vector<int32_t>& columns) {
    for (int32_t column : columns) {
        // Going through SetColumnShown means out-of-range entries are ignored and the last visible
        // column always stays shown.
        SetColumnShown(column, false);
    }
}

void CExtReportCtrl::ResetColumnWidths() {
    if (!model_) {
        return;
    }
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count() && i < model_->ColumnCount(); ++i) {
        // Locked columns keep their width.
        if (!IsColumnLocked(i)) {
            header->resizeSection(i, model_->ColumnAt(i).width);
        }
    }
}

QMenu* CExtReportCtrl::HeaderMenu() {
    if (!headerMenu_) {
        // The menu is built once, then filled again on every call and before every show, so its
        // check marks match the current columns.
        headerMenu_ = new QMenu(this);
        connect(headerMenu_, &QMenu::aboutToShow, this, &CExtReportCtrl::UpdateHeaderMenu);
    }
    UpdateHeaderMenu();
    return headerMenu_;
}

void CExtReportCtrl::UpdateHeaderMenu() {
    // clear() also drops the old actions, along with the toggled connections made for them.
    headerMenu_->clear();
    if (!model_) {
        return;
    }
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // The entries follow the visual order of the columns on screen.
        const int column = header->logicalIndex(visual);
        // A locked column (kept out of sight by its owner) is not offered.
        if (IsColumnLocked(column)) {
            continue;
        }
        QAction* action = headerMenu_->addAction(model_->ColumnAt(column).header.trimmed());
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        connect(action, &QAction::toggled, this,
                [this, column](bool on) { SetColumnShown(column, on); });
    }
    headerMenu_->addSeparator();
    // Text is looked up by id on each rebuild.
    connect(headerMenu_->addAction(QString::fromStdString(Text(IDS_COLUMNS_RESET))),
            &QAction::triggered, this, &CExtReportCtrl::ResetColumnWidths);
}

void CExtReportCtrl::ShowSortIndicator(int column, bool ascending) {
    QHeaderView* header = horizontalHeader();
    // A negative column hides the arrow.
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0) {
        header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void CExtReportCtrl::SetSelectionMark(int row) {
    if (!model_ || row < 0 || row >= model_->RowCount()) {
        return;
    }
    const QModelIndex current = currentIndex();
    // The current column is kept; with no current index, the leftmost visible column is used, and
    // 0 when columnAt gives -1.
    const int column = current.isValid() ? current.column() : std::max(0, columnAt(0));
    const int horizontal = horizontalScrollBar()->value();
    // Selecting, not navigating: the view does not scroll to the row or its first column.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    // NoUpdate moves the cursor without touching the selection; the next call then selects the
    // whole row alone.
    selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::NoUpdate);
    selectionModel()->select(model_->index(row, column),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
    // The horizontal scroll value is put back, in case the selection moved the view sideways.
    horizontalScrollBar()->setValue(horizontal);
}

CExtReportCtrl::ViewPlace CExtReportCtrl::TakeViewPlace() const {
    ViewPlace place;
    place.vertical = verticalScrollBar()->value();
    place.horizontal = horizontalScrollBar()->value();
    place.topRow = rowAt(0);
    if (model_ != nullptr && place.topRow >= 0 && place.topRow < model_->RowCount()) {
        // top stays null when the view is empty or there is no model.
        place.top = model_->RowAt(place.topRow)->data;
    }
    return place;
}

void CExtReportCtrl::RestoreViewPlace(const ViewPlace& place) {
    // At the very top the view shows what comes first, new rows included.
    if (place.vertical > 0 && place.top != nullptr && model_ != nullptr) {
        if (const ReportListModel::Row* row = model_->Find(place.top)) {
            const int now = model_->RowIndex(row);
            // The view is shifted by however many rows the old top row moved; for example vertical
            // 40, topRow 40 and the row now at 45 give 45.
            verticalScrollBar()->setValue(place.vertical + (now - place.topRow));
        }
    }
    // The horizontal position is restored even when the vertical one is not.
    horizontalScrollBar()->setValue(place.horizontal);
}

void CExtReportCtrl::OnHeaderClicked(int column) {
    if (headerButton_ != Qt::LeftButton) {
        return;
    }
    // The flag is true when a different column is clicked and flips on each further click on the
    // same column; for example, clicks on 2, 2 and 3 give true, false, true.
    sortFlag_ = (column != sortColumn_ || !sortFlag_);
    sortColumn_ = column;
    emit SortRequested(column, sortFlag_);
}

bool CExtReportCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The button is recorded on press; sectionClicked comes later in the same click and reads
        // it.
        headerButton_ = static_cast<QMouseEvent*>(event)->button();
    }
    return QTableView::eventFilter(watched, event);
}

void CExtReportCtrl::CopySelectedRow(int column) {
    const int row = SelectionMark();
    if (!model() || row < 0) {
        return;
    }
    const int columns = model()->columnCount();
    QString text;
    if (column < 0 || column >= columns) {
        // An out-of-range column, such as -1, copies every model column, hidden ones included,
        // joined with ", ".
        QStringList cells;
        for (int i = 0; i < columns; ++i) {
            cells << model()->index(row, i).data(Qt::DisplayRole).toString();
        }
        text = cells.join(QStringLiteral(", "));
    } else {
        text = model()->index(row, column).data(Qt::DisplayRole).toString();
    }
    // An empty result leaves the clipboard as it was.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

int CExtReportCtrl::NeededWidth(const QString& text, bool bold) const {
    // What the style asks for such a cell, and the grid line that takes a pixel of it.
    QStyleOptionViewItem option;
    // The option starts from the view's own item settings, then takes the cell's boldness and
    // text.
    initViewItemOption(&option);
    option.font.setBold(bold);
    option.fontMetrics = QFontMetrics(option.font);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    const int grid = showGrid() ? 1 : 0;
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width() +
           grid;
}

void CExtReportCtrl::EnsureColumnWidth(int column, int minimum) {
    QHeaderView* header = horizontalHeader();
    // This only ever widens a column; a column already wide enough, or an out-of-range column, is
    // left as it is.
    if (column >= 0 && column < header->count() && header->sectionSize(column) < minimum) {
        header->resizeSection(column, minimum);
    }
}

void CExtReportCtrl::FitHeaders() {
    QHeaderView* header = horizontalHeader();
    if (!model()) {
        return;
    }
    for (int column = 0; column < header->count(); ++column) {
        // Hidden and locked columns are not widened.
        if (header->isSectionHidden(column) || IsColumnLocked(column)) {
            continue;
        }
        // The header's own size hint counts its margins and the room of the sort arrow.
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = column;
        option.text = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // A sort arrow is assumed on every column, so the header text still fits when the arrow
        // appears later.
        option.sortIndicator = QStyleOptionHeader::SortDown;
        const QSize needed =
            style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        EnsureColumnWidth(column, needed.width());
    }
}

void CExtReportCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Ctrl+C copies the whole selected row.
        CopySelectedRow(-1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The Menu key's event, so the owner places its menu at the selected row.
        const QRect rect = visualRect(currentIndex());
        // Without a current cell, the menu opens at the viewport's top-left corner.
        const QPoint at = rect.isValid() ? rect.bottomLeft() : QPoint(0, 0);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &menu);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QString CExtReportCtrl::CutOffText(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return {};
    }
    // A font from the model's FontRole is used when given; only its boldness is passed on to
    // NeededWidth.
    QFont cellFont = font();
    const QVariant fontData = index.data(Qt::FontRole);
    if (fontData.isValid()) {
        cellFont = fontData.value<QFont>();
    }
    int needed = NeededWidth(text, cellFont.bold());
    if (index.data(Qt::DecorationRole).isValid()) {
        // A decorated cell adds the icon's width, or 16 if none is set, plus 3 pixels of spacing.
        needed += iconSize().isValid() ? iconSize().width() : 16;
        needed += 3;
    }
    if (needed <= columnWidth(index.column())) {
        return {};
    }
    // Only text that does not fit gives a tip; for example, a 200-character path in a narrow
    // column shows its first 79 characters.
    return text.left(kToolTipChars);
}

QString CExtReportCtrl::ToolTipText(const QModelIndex& index) const {
    QString text = CutOffText(index);
    const QString own = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (!own.isEmpty()) {
        // The model's own tooltip comes after the cut-off text, on a new line.
        text += text.isEmpty() ? own : QStringLiteral("\n") + own;
    }
    return text;
}

bool CExtReportCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipText(indexAt(help->pos()));
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Cell texts are outside input (process, host, unit names): a tip that looks
            // like markup is shown as the characters it holds.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text), viewport(),
                               visualRect(indexAt(help->pos())));
        }
        // The event counts as handled in both branches, so the base class never shows a tip of its
        // own.
        return true;
    }
    return QTableView::viewportEvent(event);
}
