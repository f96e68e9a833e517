/*
 * Page defaults: CopyFromList does nothing, and CopyListRow hands the copy to the given list,
 * doing nothing for a null list.
 */
#include "gui/controls/CPageBase.h"

#include "gui/controls/CExtReportCtrl.h"

CPageBase::CPageBase(QWidget* parent) : QWidget(parent) {}

void CPageBase::CopyFromList(int /*column*/) {}

void CPageBase::CopyListRow(CExtReportCtrl* list, int column) {
    if (list) {
        list->CopySelectedRow(column);
    }
}
