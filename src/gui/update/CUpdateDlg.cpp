/*
 * Builds the update offer dialog: a read-only plain-text message above a Download button and a
 * Cancel button. Download opens the address given at construction and closes the dialog as
 * accepted only when the open succeeded. Otherwise it reports the failure and stays open.
 * DownloadUrl derives that address from an update address.
 */
#include "gui/update/CUpdateDlg.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"
#include "gui/shell/ShellOpen.h"

CUpdateDlg::CUpdateDlg(const QUrl& downloadUrl, QWidget* parent)
    : QDialog(parent), downloadUrl_(downloadUrl), message_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("CUpdateDlg"));
    setWindowTitle(Tr(IDS_UPDATE_CAPTION));
    message_->setObjectName(QStringLiteral("c1195"));
    message_->setReadOnly(true);
    message_->setMinimumSize(420, 200);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* download =
        buttons->addButton(Tr(IDS_UPDATE_DOWNLOAD), QDialogButtonBox::ActionRole);
    download->setObjectName(QStringLiteral("c1196"));
    // Download is the default button, so pressing Enter in the dialog triggers it rather than
    // Cancel.
    download->setDefault(true);
    buttons->addButton(Tr(IDS_BTN_CANCEL), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("c2"));
    connect(download, &QPushButton::clicked, this, &CUpdateDlg::Download);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_, 1);
    layout->addWidget(buttons);
}

void CUpdateDlg::SetMessage(const QString& text) {
    message_->setPlainText(text);  // never markup: the texts come from the server
}

QString CUpdateDlg::Message() const {
    return message_->toPlainText();
}

void CUpdateDlg::Download() {
    // On failure the dialog stays open, so the user can try again or cancel; accept is reached
    // only once the page has opened.
    if (!ShellOpen::Open(downloadUrl_)) {
        ShellOpen::ReportNotStarted(this, downloadUrl_.toString());
        return;
    }
    accept();
}

// setQuery replaces any query the address already had: an address with the query x=1 comes back
// with update=2 as its only query, and its host and path are kept.
QUrl CUpdateDlg::DownloadUrl(const QString& updateUrl) {
    QUrl url(updateUrl);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("update"), QStringLiteral("2"));
    url.setQuery(query);
    return url;
}
