/*
 * Wraps a page's content in a scroll area that never scrolls sideways, so the content always has
 * the page's width, while the vertical bar appears only when the page is lower than the content.
 * minimumSizeHint reports the content's minimum width plus the bar, and a small height, so the
 * page can shrink while the content scrolls. ScrollingForm puts a form into such a page and sets
 * that height to the form's first two rows through FirstRowsHeight. Without SetMinimumVisible the
 * height falls back to two lines of the font.
 */
#include "gui/controls/CExtScrollableDialog.h"

#include <QFormLayout>
#include <QScrollBar>
#include <algorithm>

CExtScrollableDialog::CExtScrollableDialog(QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page's own background, not the scroll area's base colour.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setWidget(content);
}

QSize CExtScrollableDialog::minimumSizeHint() const {
    // As narrow as the content allows, and as low as its first lines: the rest scrolls.
    const QSize content = widget() ? widget()->minimumSizeHint() : QSize();
    const int bar = verticalScrollBar()->sizeHint().width();
    const int lines = minimumVisible_ > 0 ? minimumVisible_ : 2 * fontMetrics().height();
    return {content.width() + bar, std::min(content.height(), lines)};
}

int FirstRowsHeight(const QFormLayout& form, const QWidget& field, int rows) {
    // A negative spacing is counted as 0, so it cannot shrink the result.
    const int spacing = std::max(form.verticalSpacing(), 0);
    const int row = std::max(field.sizeHint().height(), field.minimumSizeHint().height());
    // Example: top margin 9, row 24, spacing 6 and rows 2 give 9 + 48 + 6 = 63.
    return form.contentsMargins().top() + rows * row + (rows - 1) * spacing;
}

CExtScrollableDialog* ScrollingForm(QFormLayout* form, const QWidget& firstField) {
    auto* content = new QWidget;
    content->setLayout(form);
    auto* scroll = new CExtScrollableDialog(content);
    scroll->SetMinimumVisible(FirstRowsHeight(*form, firstField, 2));
    return scroll;
}
