#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/ConnectionEntry.h"

class CConnectNotifyPage;
class QLabel;
class QToolButton;

// The notification popup: a small always-on-top tool window that never takes the focus,
// holding one record per notified connection, paged with an up/down pair. Each new
// notification shows it again in the corner by the taskbar; closing it discards them all.
class CNotifyPage : public QWidget {
    Q_OBJECT
public:
    explicit CNotifyPage(QWidget* parent = nullptr);
    ~CNotifyPage() override;

    // The program's popup, created hidden on first use.
    static CNotifyPage* Instance();
    // Hides the program's popup and discards its records, if it was ever made.
    static void DiscardInstance();

    // Adds a notification for the entry, or refreshes the entry copy of the record that
    // already holds this connection (its text stays); then shows the window.
    void AddMessage(const ConnectionEntry& entry, const std::string& text);
    // Moves by `delta` records when the result is within 1 ... count.
    void Page(int delta);
    // Hides the window and discards every record.
    void Discard();

    int Count() const;
    int Current() const { return current_; }
    QString PagerText() const;
    QString ShownText() const;
    // The process line is left out when the system gives no owners.
    void SetShowProcess(bool show) { showProcess_ = show; }

    // The top-left corner for a window of `size`: by the taskbar that `available` (the
    // screen without it) leaves out of `screen`, and the screen's corner without one.
    static QPoint Corner(const QRect& screen, const QRect& available, const QSize& size);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Record {
        int kind = 1;
        ConnectionEntry entry;
        std::string text;
    };
    void ShowPopup();
    void UpdatePager();
    void ShowRecord(int index);

    mutable std::mutex lock_;
    std::vector<Record> records_;
    int current_ = 1;
    bool showProcess_ = true;
    QSize size_;
    CConnectNotifyPage* page_;
    QLabel* pager_;
    QToolButton* up_;
    QToolButton* down_;
};
