#pragma once

#include <QDialog>
#include <QUrl>

class QPlainTextEdit;

// Offers a newer version: the message (the server's texts shown as plain text) and a
// button that opens the download page.
class CUpdateDlg : public QDialog {
    Q_OBJECT
public:
    // `downloadUrl` is opened by the Download button.
    CUpdateDlg(const QUrl& downloadUrl, QWidget* parent = nullptr);

    void SetMessage(const QString& text);
    QString Message() const;
    void Download();

    // The download page of an update address: the address with "update=2" as its query.
    static QUrl DownloadUrl(const QString& updateUrl);

private:
    QUrl downloadUrl_;
    QPlainTextEdit* message_;
};
