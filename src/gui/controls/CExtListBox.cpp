/*
 * Extends a list widget so that each item is checkable and can carry a separator flag, a star flag
 * and an opaque pointer. These are stored under custom item data roles. A private delegate reads
 * the same roles to paint separators as a line and a star at the right end, and it gives every row
 * the same 28-pixel height. InsertString, AddSeparator and SetChecked set settingUp_ around their
 * changes, so the itemChanged signals those changes raise do not emit ItemChecked.
 */
#include "gui/controls/CExtListBox.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// All three roles lie above Qt::UserRole, so they cannot clash with the roles Qt itself uses for
// text, check state or font.
constexpr int kSeparatorRole = Qt::UserRole + 1;
constexpr int kStarRole = Qt::UserRole + 2;
constexpr int kDataRole = Qt::UserRole + 3;

// Draws separators as a line and a star at the right end of starred items.
class ListBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A separator is drawn instead of the base paint: a Mid-colour line across its vertical
        // middle, 4 pixels in from each side, with no text or check box.
        if (index.data(kSeparatorRole).toBool()) {
            const int y = option.rect.center().y();
            painter->save();
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
            painter->restore();
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (index.data(kStarRole).toBool()) {
            painter->save();
            // The star keeps its contrast on a selected row by switching to the highlighted text
            // colour.
            painter->setPen(option.state & QStyle::State_Selected
                                ? option.palette.color(QPalette::HighlightedText)
                                : option.palette.color(QPalette::Text));
            // The rectangle is pulled in 4 pixels on the right, so the star does not touch the
            // edge.
            painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                              QStringLiteral("*"));
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is fixed; with uniform item sizes set, the view can take this hint for
        // every row.
        size.setHeight(28);
        return size;
    }
};

}  // namespace

CExtListBox::CExtListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListBoxDelegate(this));
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideRight);
    connect(this, &QListWidget::itemChanged, this, &CExtListBox::OnItemChanged);
}

int CExtListBox::AddString(const QString& text) {
    return InsertString(count(), text);
}

int CExtListBox::InsertString(int index, const QString& text) {
    // A negative index, or one past count, appends; for example index 9 in a 3-item list becomes
    // 3, and that row is returned.
    if (index < 0 || index > count()) {
        index = count();
    }
    settingUp_ = true;
    auto* item = new QListWidgetItem(text);
    // Each text item is created checkable and unchecked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    insertItem(index, item);
    settingUp_ = false;
    return index;
}

int CExtListBox::AddSeparator() {
    settingUp_ = true;
    auto* item = new QListWidgetItem;
    // NoItemFlags makes the separator unselectable and not clickable.
    item->setFlags(Qt::NoItemFlags);
    item->setData(kSeparatorRole, true);
    addItem(item);
    settingUp_ = false;
    // The new separator is always the last row.
    return count() - 1;
}

bool CExtListBox::IsChecked(int index) const {
    const QListWidgetItem* it = item(index);
    // An out-of-range index reads as unchecked instead of failing.
    return it && it->checkState() == Qt::Checked;
}

void CExtListBox::SetChecked(int index, bool checked) {
    // Separators never get a check state, and an out-of-range index does nothing.
    if (QListWidgetItem* it = item(index); it && !IsSeparator(index)) {
        settingUp_ = true;
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        settingUp_ = false;
    }
}

void CExtListBox::SetStar(int index, bool star) {
    if (QListWidgetItem* it = item(index)) {
        it->setData(kStarRole, star);
    }
}

bool CExtListBox::HasStar(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->data(kStarRole).toBool();
}

void CExtListBox::SetBold(int index, bool bold) {
    if (QListWidgetItem* it = item(index)) {
        QFont font = it->font();
        font.setBold(bold);
        it->setFont(font);
    }
}

bool CExtListBox::IsSeparator(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->data(kSeparatorRole).toBool();
}

void CExtListBox::SetUserData(int index, void* userData) {
    if (QListWidgetItem* it = item(index)) {
        // The pointer is stored as it is; the list never owns or frees what it points to.
        it->setData(kDataRole, QVariant::fromValue(userData));
    }
}

void* CExtListBox::UserData(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(kDataRole).value<void*>() : nullptr;
}

void CExtListBox::OnItemChanged(QListWidgetItem* changed) {
    if (!settingUp_ && changed && !changed->data(kSeparatorRole).toBool()) {
        // row() gives the item's current position, so the index reported is the one valid at the
        // time of the toggle.
        emit ItemChecked(row(changed));
    }
}
