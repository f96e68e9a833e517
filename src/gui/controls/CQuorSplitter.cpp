/*
 * A two-pane splitter whose handles are CentringHandle objects, so a left double-click on the bar
 * calls CentreBar. CentreBar shares the panes' combined size evenly between them. Panes cannot
 * collapse, and they resize live while the bar is dragged. ShowSinglePane only changes the
 * visibility of the first two widgets and leaves their sizes as they were.
 */
#include "gui/controls/CQuorSplitter.h"

#include <QMouseEvent>

namespace {

class CentringHandle : public QSplitterHandle {
public:
    CentringHandle(Qt::Orientation orientation, CQuorSplitter* parent)
        : QSplitterHandle(orientation, parent), owner_(parent) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // owner_ is the splitter that createHandle passed as `this`.
            owner_->CentreBar();
        }
    }

private:
    CQuorSplitter* owner_;
};

}  // namespace

CQuorSplitter::CQuorSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

QSplitterHandle* CQuorSplitter::createHandle() {
    return new CentringHandle(orientation(), this);
}

void CQuorSplitter::SetPanes(QWidget* first, QWidget* second) {
    addWidget(first);
    addWidget(second);
    // Resizing keeps the proportion of the two panes.
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
}

void CQuorSplitter::SetFirstPaneSize(int pixels) {
    // The handle's width is taken off the total, and the second pane gets at least 1 pixel. For
    // example, width 500, handle 4 and pixels 600 give sizes {600, 1}.
    const int total = (orientation() == Qt::Vertical ? height() : width()) - handleWidth();
    setSizes({pixels, std::max(total - pixels, 1)});
}

int CQuorSplitter::FirstPaneSize() const {
    // value(0) gives 0 while there is no pane.
    return sizes().value(0);
}

void CQuorSplitter::CentreBar() {
    const QList<int> now = sizes();
    const int total = now.value(0) + now.value(1);
    // An odd total gives the extra pixel to the second pane: 301 becomes 150 and 151.
    setSizes({total / 2, total - total / 2});
}

void CQuorSplitter::ShowSinglePane(int pane) {
    // Any value other than 0 or 1 is stored as -1, which shows both panes.
    singlePane_ = (pane == 0 || pane == 1) ? pane : -1;
    for (int i = 0; i < count() && i < 2; ++i) {
        widget(i)->setVisible(singlePane_ < 0 || singlePane_ == i);
    }
}
