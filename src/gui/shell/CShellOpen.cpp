/*
 * Opens URLs with the desktop's handlers and reports failures as warning boxes. Both the opener
 * and the warnings can be replaced by function objects held in function-local statics, shared by
 * every caller until reset. An empty function restores the default behaviour.
 */
#include "gui/shell/CShellOpen.h"

#include <QDesktopServices>
#include <QMessageBox>

#include "core/app/ProductInfo.h"
#include "core/lang/Translator.h"

namespace {

CShellOpen::Handler& Current() {
    static CShellOpen::Handler handler;
    return handler;
}

CShellOpen::MessageHandler& CurrentMessages() {
    static CShellOpen::MessageHandler handler;
    return handler;
}

void Report(QWidget* parent, int textId, const QString& what) {
    // The text is the translated message, then `what` in quotes, then "!"; a `what` of "/x" gives
    // `<message> "/x"!`.
    const QString text =
        QString::fromStdString(Text(textId)) + QStringLiteral(" \"") + what + QStringLiteral("\"!");
    // A set message handler gets the finished text instead of a box being shown.
    if (CurrentMessages()) {
        CurrentMessages()(text);
        return;
    }
    QMessageBox::warning(parent, QString::fromUtf8(ProductInfo::productName), text);
}

}  // namespace

void CShellOpen::ReportNotStarted(QWidget* parent, const QString& what) {
    Report(parent, 263, what);
}

void CShellOpen::ReportNotFound(QWidget* parent, const QString& what) {
    Report(parent, 264, what);
}

bool CShellOpen::Open(const QUrl& url) {
    if (Current()) {
        // The handler's result is returned as it is, and no desktop handler is tried.
        return Current()(url);
    }
    return QDesktopServices::openUrl(url);
}

void CShellOpen::SetHandler(Handler handler) {
    Current() = std::move(handler);
}

void CShellOpen::SetMessageHandler(MessageHandler handler) {
    CurrentMessages() = std::move(handler);
}
