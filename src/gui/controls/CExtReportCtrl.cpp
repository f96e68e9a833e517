#include "gui/controls/CExtReportCtrl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <cstdlib>
#include <vector>

#include "gui/controls/CExtReportModel.h"

namespace {

// Fields of "a,b,c," — a trailing comma ends the list, it does not add an empty field.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

// The C library's decimal conversion: leading blanks and a sign, stops at a non-digit.
long ToInt(const std::string& field) {
    return std::strtol(field.c_str(), nullptr, 10);
}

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
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, &CExtReportCtrl::OnHeaderClicked);
    setIconSize(QSize(16, 16));
    SetRowHeight(rowHeight_);
}

void CExtReportCtrl::SetReportModel(CExtReportModel* model) {
    model_ = model;
    setModel(model);
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < model->ColumnCount(); ++i) {
        header->resizeSection(i, model->ColumnAt(i).width);
    }
}

void CExtReportCtrl::SetRowHeight(int pixels) {
    rowHeight_ = pixels;
    verticalHeader()->setDefaultSectionSize(pixels);
}

void CExtReportCtrl::SetColumnLocked(int column, bool locked) {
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
        header->swapSections(from, last);
    }
}

void CExtReportCtrl::LoadColumnWidths(const std::string& text) {
    QHeaderView* header = horizontalHeader();
    const std::vector<std::string> fields = SplitFields(text);
    for (int i = 0; i < header->count() && i < static_cast<int>(fields.size()); ++i) {
        const long value = ToInt(fields[static_cast<size_t>(i)]);
        if (value != 0) {
            header->resizeSection(i, static_cast<int>(value & 0xFFFF));
        }
    }
}

void CExtReportCtrl::LoadColumnOrder(const std::string& text) {
    if (text.empty()) {
        return;
    }
    QHeaderView* header = horizontalHeader();
    const int count = header->count();
    const std::vector<std::string> fields = SplitFields(text);
    std::vector<int> order(static_cast<size_t>(count));
    std::vector<bool> seen(static_cast<size_t>(count), false);
    for (int i = 0; i < count; ++i) {
        const bool given =
            i < static_cast<int>(fields.size()) && !fields[static_cast<size_t>(i)].empty();
        const long value = given ? ToInt(fields[static_cast<size_t>(i)]) : i;
        // An order that is no arrangement of the columns is refused whole.
        if (value < 0 || value >= count || seen[static_cast<size_t>(value)]) {
            return;
        }
        seen[static_cast<size_t>(value)] = true;
        order[static_cast<size_t>(i)] = static_cast<int>(value);
    }
    for (int visual = 0; visual < count; ++visual) {
        header->moveSection(header->visualIndex(order[static_cast<size_t>(visual)]), visual);
    }
}

std::string CExtReportCtrl::ColumnWidthsText() const {
    std::string text;
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        text += std::to_string(header->sectionSize(i)) + ",";
    }
    return text;
}

std::string CExtReportCtrl::ColumnOrderText() const {
    std::string text;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        text += std::to_string(header->logicalIndex(visual)) + ",";
    }
    return text;
}

int CExtReportCtrl::SelectionMark() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CExtReportCtrl::SetSelectionMark(int row) {
    if (!model_ || row < 0 || row >= model_->RowCount()) {
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    selectRow(row);
}

void CExtReportCtrl::OnHeaderClicked(int column) {
    if (headerButton_ != Qt::LeftButton) {
        return;
    }
    sortFlag_ = (column != sortColumn_ || !sortFlag_);
    sortColumn_ = column;
    emit SortRequested(column, sortFlag_);
}

bool CExtReportCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        headerButton_ = static_cast<QMouseEvent*>(event)->button();
    }
    return QTableView::eventFilter(watched, event);
}

QString CExtReportCtrl::CutOffText(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return {};
    }
    QFont cellFont = font();
    const QVariant fontData = index.data(Qt::FontRole);
    if (fontData.isValid()) {
        cellFont = fontData.value<QFont>();
    }
    int needed = QFontMetrics(cellFont).horizontalAdvance(text);
    if (index.data(Qt::DecorationRole).isValid()) {
        needed += iconSize().isValid() ? iconSize().width() : 16;
        needed += 3;
    }
    // The delegate keeps a few pixels of margin on each side of the text.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (needed + margin <= columnWidth(index.column())) {
        return {};
    }
    return text.left(kToolTipChars);
}

bool CExtReportCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = CutOffText(indexAt(help->pos()));
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport(),
                               visualRect(indexAt(help->pos())));
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}
