#pragma once

#include <QSplitter>

// Two panes one above the other (or side by side) with a draggable bar. The bar keeps
// the panes' proportion when the splitter is resized; a double click centres it; one
// pane can take the whole area and give it back.
class CQuorSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CQuorSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetPanes(QWidget* first, QWidget* second);
    // Size of the first pane in pixels; the second takes the rest.
    void SetFirstPaneSize(int pixels);
    int FirstPaneSize() const;
    void CentreBar();
    // Shows only pane 0 or 1, or both with -1.
    void ShowSinglePane(int pane);
    int SinglePane() const { return singlePane_; }

protected:
    QSplitterHandle* createHandle() override;

private:
    int singlePane_ = -1;
};
