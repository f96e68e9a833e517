#include "gui/controls/CPageBase.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include "gui/controls/CExtReportCtrl.h"
#include "gui/controls/CExtReportModel.h"

CPageBase::CPageBase(QWidget* parent) : QWidget(parent) {}

void CPageBase::CopyFromList(int /*column*/) {}

void CPageBase::CopyListRow(CExtReportCtrl* list, int column) {
    if (!list || !list->model()) {
        return;
    }
    const int row = list->SelectionMark();
    if (row < 0) {
        return;
    }
    const QAbstractItemModel* model = list->model();
    const int columns = model->columnCount();
    QString text;
    if (column < 0 || column >= columns) {
        QStringList cells;
        for (int i = 0; i < columns; ++i) {
            cells << model->index(row, i).data(Qt::DisplayRole).toString();
        }
        text = cells.join(QStringLiteral(", "));
    } else {
        text = model->index(row, column).data(Qt::DisplayRole).toString();
    }
    if (text.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}
