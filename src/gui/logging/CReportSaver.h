#pragma once

#include <QString>
#include <functional>

#include "core/logging/ReportWriter.h"

class QTableView;
class QWidget;

// The GUI side of reports: asking for a path, reading a list view as the report sees it
// and telling the user how the save ended.
namespace ReportSaver {

// The list as shown: header items in display order with their texts and widths (every
// item, also one of width 0), and every row's cells in that order, rows in list order.
ReportTable TableFromView(const QTableView& view);

// Writes the report of `view` titled `title`. On failure the user is told why (the
// message handler) and false is returned.
bool SaveViewReport(QWidget* parent, const QTableView& view, const QString& title,
                    const QString& path);

// The save dialog with the main window's defaults: initial name "Vistrel", default
// extension "htm", HTML, CSV, JSON and all-files filters, no question before replacing a
// file. Empty when the user cancels.
QString AskReportPath(QWidget* parent);

// Shows a failure to the user; a message box with the error icon unless replaced (tests).
using MessageHandler = std::function<void(QWidget* parent, const QString& text)>;
void SetMessageHandler(MessageHandler handler);
void ShowError(QWidget* parent, const QString& text);

}  // namespace ReportSaver
