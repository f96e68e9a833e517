/*
 * Turns a table view into a report and saves it, asks the user for a report path, and shows save
 * failures. TableFromView reads the view's model in the header's display order, and SaveViewReport
 * hands that table to a ReportWriter together with the current local time. AskReportPath runs a
 * save dialog whose default extension follows the chosen filter. Errors go through one handler
 * kept in a function-local static, so a handler set with SetMessageHandler applies to every later
 * ShowError; while it is empty, a critical message box is shown.
 */
#include "gui/logging/CReportSaver.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableView>
#include <ctime>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/logging/LogTime.h"
#include "gui/controls/GuiText.h"

namespace {

// A function-local static is built on first use, so it exists before any caller in another
// translation unit reaches it.
ReportSaver::MessageHandler& Handler() {
    static ReportSaver::MessageHandler handler;
    return handler;
}

}  // namespace

namespace ReportSaver {

ReportTable TableFromView(const QTableView& view) {
    ReportTable table;
    const QAbstractItemModel* model = view.model();
    if (!model) {
        return table;
    }
    const QHeaderView* header = view.horizontalHeader();
    std::vector<int> logical;
    // Visual positions are mapped to logical columns, so columns the user has dragged keep their
    // on-screen order. For example, if logical column 2 was moved to the front, visual 0 gives
    // column 2, and its cells come first in each row. Hidden sections stay in the table with width
    // 0.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        logical.push_back(column);
        table.columns.push_back(
            {model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
             header->isSectionHidden(column) ? 0 : header->sectionSize(column)});
    }
    // Every model row is read with DisplayRole, in model order, using the same logical order for
    // each row.
    const int rows = model->rowCount();
    table.rows.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        std::vector<std::string> cells;
        cells.reserve(logical.size());
        for (int column : logical) {
            cells.push_back(
                model->index(row, column).data(Qt::DisplayRole).toString().toStdString());
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

bool SaveViewReport(QWidget* parent, const QTableView& view, const QString& title,
                    const QString& path) {
    ReportWriter writer;
    writer.title = title.toStdString();
    std::string error;
    // The writer gets the path with native separators and the local time of this moment, and it
    // fills `error` when the save fails.
    if (writer.SaveListReport(TableFromView(view), QDir::toNativeSeparators(path).toStdString(),
                              LocalTimeOf(std::time(nullptr)), error)) {
        return true;
    }
    // The message is the translated failure text, a blank line, the path, and then the writer's
    // own reason on the next line.
    ShowError(parent, Tr(IDS_ERR_REPORT_NOT_SAVED) + QStringLiteral("\n\n") +
                          QDir::toNativeSeparators(path) + QStringLiteral("\n") +
                          QString::fromStdString(error));
    return false;
}

QString AskReportPath(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing file is replaced without a confirmation question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    const QStringList filters = {Tr(IDS_FILTER_HTML) + QStringLiteral(" (*.htm)"),
                                 Tr(IDS_FILTER_CSV) + QStringLiteral(" (*.csv)"),
                                 Tr(IDS_FILTER_JSON) + QStringLiteral(" (*.json)"),
                                 Tr(IDS_FILTER_ALL_FILES) + QStringLiteral(" (*.*)")};
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QStringLiteral("htm"));
    dialog.selectFile(QStringLiteral("Vistrel"));
    // A name typed without an extension takes the one of the chosen kind.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, filters](const QString& filter) {
                         // The filter's position picks the extension: 0 HTML, 1 CSV, 2 JSON, and 3
                         // all files, which falls back to "htm". A filter not found in the list
                         // (-1) also gets "htm". For example, choosing the CSV filter gives index
                         // 1, so "csv" is used.
                         const int kind = static_cast<int>(filters.indexOf(filter));
                         static const char* const kSuffixes[] = {"htm", "csv", "json", "htm"};
                         dialog.setDefaultSuffix(
                             QString::fromLatin1(kSuffixes[kind >= 0 && kind < 4 ? kind : 0]));
                     });
    // Cancelling, or accepting with no file, returns an empty string, which callers treat as no
    // path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}

void ShowError(QWidget* parent, const QString& text) {
    if (Handler()) {
        Handler()(parent, text);
        return;
    }
    QMessageBox::critical(parent, QString(), text);
}

}  // namespace ReportSaver
