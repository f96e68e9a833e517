#pragma once

#include <QWidget>

class CExtReportCtrl;

// Base of the program's pages: the copy-row operation and the page hooks.
class CPageBase : public QWidget {
    Q_OBJECT
public:
    explicit CPageBase(QWidget* parent = nullptr);

    // Copies from the page's own list; nothing in the base.
    virtual void CopyFromList(int column);
    // Copies one column of the selected row, or all columns joined by ", " when the
    // column is -1 or not below the column count. An empty text leaves the clipboard.
    virtual void CopyListRow(CExtReportCtrl* list, int column);
    virtual bool QueryYes() { return true; }
    // Refreshes the page's content; nothing in the base.
    virtual void RefreshContent() {}
    // Saves the page's own report to `path`; false when the page has none.
    virtual bool SaveReport(const QString& /*path*/) { return false; }
};
