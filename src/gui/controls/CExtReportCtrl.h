#pragma once

#include <QTableView>
#include <cstdint>
#include <vector>

class ReportListModel;
class QMenu;

// The program's report list: a table view over a ReportListModel with full-row single
// selection, movable columns, grid lines, uniform row heights, locked columns, tool tips
// for cut-off cells, the header-click sort direction flag and its column state as text.
// Keys: Tab and Shift+Tab leave the list, Ctrl+C copies the selected row, Shift+F10 (like
// the Menu key) asks the parent for its menu at the selected row.
class CExtReportCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CExtReportCtrl(QWidget* parent = nullptr);

    void SetReportModel(ReportListModel* model);
    ReportListModel* ReportModel() const { return model_; }

    void SetRowHeight(int pixels);
    int RowHeight() const { return rowHeight_; }
    void SetColumnLocked(int column, bool locked);
    bool IsColumnLocked(int column) const;
    void MoveColumnToEnd(int column);

    // Column state: one width per column in column index order (0 keeps the column's
    // width; the low 16 bits count), and the display order (entry i: the column shown
    // at position i). An order that is no arrangement of the columns changes nothing.
    void ApplyColumnWidths(const std::vector<int32_t>& widths);
    void ApplyColumnOrder(const std::vector<int32_t>& order);
    std::vector<int32_t> ColumnWidths() const;
    std::vector<int32_t> ColumnOrder() const;

    int SortColumn() const { return sortColumn_; }
    bool SortDirectionFlag() const { return sortFlag_; }

    // The selected row, or -1. A row only counts once the user (or the owner) selected
    // it: the view's own cursor on a row nobody picked is no selection.
    int SelectionMark() const;
    // Selects the row. The current column and the horizontal scroll stay as they are: the
    // user may be reading the right-hand columns of the row.
    void SetSelectionMark(int row);

    // Where the user has put the view: the first visible row (by its data) and the
    // horizontal scroll. A refresh takes it before it changes rows and restores it after,
    // so rows added or removed above do not move what the user reads.
    struct ViewPlace {
        const void* top = nullptr;
        int topRow = -1;
        int vertical = 0;
        int horizontal = 0;
    };
    ViewPlace TakeViewPlace() const;
    void RestoreViewPlace(const ViewPlace& place);

    // Copies one column of the selected row, or all columns joined by ", " when the
    // column is -1 or not below the column count. An empty text leaves the clipboard.
    void CopySelectedRow(int column);

    // Widens every column whose header text does not fit (sort arrow included), and
    // `column` to `minimum` pixels.
    void FitHeaders();
    void EnsureColumnWidth(int column, int minimum);
    // The width a column needs to show `text` in full, in the list's font or in bold.
    int NeededWidth(const QString& text, bool bold = false) const;

    // The full text of a cell when it does not fit its column, else empty.
    QString CutOffText(const QModelIndex& index) const;
    // The tip of a cell as plain text: the cut-off text, then the model's own tip.
    QString ToolTipText(const QModelIndex& index) const;

    // Columns the user switched off through the header's menu.
    void SetColumnShown(int column, bool shown);
    std::vector<int32_t> HiddenColumns() const;
    void ApplyHiddenColumns(const std::vector<int32_t>& columns);
    // The model's default widths for every column.
    void ResetColumnWidths();
    // The header's own menu: one check per column and "reset widths".
    QMenu* HeaderMenu();
    // Shows the sort arrow on a column, or none for -1.
    void ShowSortIndicator(int column, bool ascending);

signals:
    // A left click on a header item, after the sort direction flag was updated.
    void SortRequested(int column, bool flag);

protected:
    bool viewportEvent(QEvent* event) override;
    // A row that goes takes the selection with it: no neighbour is selected instead.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnHeaderClicked(int column);
    void UpdateHeaderMenu();

    ReportListModel* model_ = nullptr;
    int rowHeight_ = 18;
    int sortColumn_ = 0;
    bool sortFlag_ = false;
    Qt::MouseButton headerButton_ = Qt::NoButton;
    const void* keptCurrent_ = nullptr;
    const void* keptTop_ = nullptr;
    int keptHorizontal_ = 0;
    QMenu* headerMenu_ = nullptr;
};
