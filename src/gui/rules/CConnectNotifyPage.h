#pragma once

#include <QWidget>
#include <string>

class ConnectionEntry;
class QPlainTextEdit;

// The details of one notification inside the popup: a read-only text that fills the page.
class CConnectNotifyPage : public QWidget {
    Q_OBJECT
public:
    explicit CConnectNotifyPage(QWidget* parent = nullptr);

    // Shows the entry's process (when `withProcess`), its endpoints, country and state,
    // then, after a blank line, the message. Everything is shown as plain text.
    void Fill(const ConnectionEntry& entry, const std::string& message, bool withProcess);
    // The text the page is showing.
    QString Text() const;
    // The text Fill puts on the page.
    static QString Details(const ConnectionEntry& entry, const std::string& message,
                           bool withProcess);

private:
    QPlainTextEdit* edit_;
};
