/*
 * A single popup, reached through Instance, keeps notification records in a vector guarded by a
 * mutex. AddMessage adds a record or refreshes an existing one, then ShowPopup resizes the window,
 * places it with Corner and shows it. The arrow buttons call Page, which moves the 1-based
 * current_ and calls UpdatePager to refresh the label, the buttons and the shown record. Discard,
 * which also runs on close, hides the window, empties the records and sets current_ back to 1.
 */
#include "gui/rules/CNotifyPage.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

#include "gui/rules/CConnectNotifyPage.h"

CNotifyPage::CNotifyPage(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      page_(new CConnectNotifyPage),
      pager_(new QLabel(QStringLiteral("1/1"))),
      up_(new QToolButton),
      down_(new QToolButton) {
    setWindowTitle(QStringLiteral("Vistrel Agent"));
    setObjectName(QStringLiteral("CNotifyPage"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/icons/app.svg")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    pager_->setTextFormat(Qt::PlainText);
    pager_->setAlignment(Qt::AlignCenter);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    // Up moves to a higher record number and down to a lower one.
    connect(up_, &QToolButton::clicked, this, [this] { Page(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Page(-1); });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(page_, 0, 1, 3, 1);
    layout->addWidget(up_, 1, 0, Qt::AlignHCenter);
    layout->addWidget(pager_, 2, 0);
    layout->addWidget(down_, 3, 0, Qt::AlignHCenter);
    layout->setColumnStretch(1, 1);
    // 146 x 74 dialog units at the small dialog font.
    const QFontMetrics fm = fontMetrics();
    // Integer arithmetic. Example: a character width of 6 and a height of 13 give 6*146/4+60 = 279
    // by 13*74/8+20 = 140.
    size_ = QSize(fm.averageCharWidth() * 146 / 4 + 60, fm.height() * 74 / 8 + 20);
    resize(size_);
}

CNotifyPage::~CNotifyPage() = default;

namespace {

// The program's popup, once made.
QPointer<CNotifyPage>& Popup() {
    // QPointer turns null once the popup is deleted, so a later Instance call builds a new one.
    static QPointer<CNotifyPage> popup;
    return popup;
}

}  // namespace

void CNotifyPage::DiscardInstance() {
    if (CNotifyPage* popup = Popup().data()) {
        popup->Discard();
    }
}

CNotifyPage* CNotifyPage::Instance() {
    QPointer<CNotifyPage>& popup = Popup();
    if (popup.isNull()) {
        popup = new CNotifyPage;
        // Goes with the application, before the widgets' world ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, popup.data(), &QObject::deleteLater);
    }
    return popup.data();
}

void CNotifyPage::AddMessage(const ConnectionEntry& entry, const std::string& text) {
    Record record{1, entry, text};
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Records are matched by connection id, so repeated notices for one connection share a
        // single page.
        auto it = std::find_if(records_.begin(), records_.end(), [&entry](const Record& r) {
            return r.kind == 1 && r.entry.id == entry.id;
        });
        if (it != records_.end()) {
            it->entry = entry;
        } else {
            records_.push_back(std::move(record));
        }
    }
    // Runs after the lock is released, because Count and ShowRecord lock the same non-recursive
    // mutex again.
    ShowPopup();
}

int CNotifyPage::Count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(records_.size());
}

QString CNotifyPage::PagerText() const {
    return pager_->text();
}

QString CNotifyPage::ShownText() const {
    return page_->Text();
}

void CNotifyPage::ShowPopup() {
    if (Count() == 0) {
        return;
    }
    UpdatePager();
    // Resizing on every show restores the computed size if the window was resized.
    resize(size_);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The frame size is used, so the whole window, frame included, fits in the corner.
        move(Corner(screen->geometry(), screen->availableGeometry(), frameGeometry().size()));
    }
    show();
    raise();
}

void CNotifyPage::UpdatePager() {
    const int n = Count();
    // Example: with 3 records and current_ at 1, up is enabled, down is disabled and the label
    // reads "1/3".
    const int top = std::max(n, 1);
    up_->setEnabled(current_ < top);
    down_->setEnabled(current_ > 1);
    const bool any = n > 0;
    // With no records the label keeps its old text, and the label and both arrows are hidden.
    if (any) {
        pager_->setText(QStringLiteral("%1/%2").arg(current_).arg(n));
        ShowRecord(current_ - 1);
    }
    pager_->setVisible(any);
    up_->setVisible(any);
    down_->setVisible(any);
}

void CNotifyPage::ShowRecord(int index) {
    Record copy;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // An index out of range leaves the page showing what it had.
        if (index < 0 || index >= static_cast<int>(records_.size())) {
            return;
        }
        copy = records_[static_cast<size_t>(index)];
    }
    // Only records of kind 1 are shown; any other kind leaves the page unchanged.
    if (copy.kind == 1) {
        page_->Fill(copy.entry, copy.text, showProcess_);
    }
}

void CNotifyPage::Page(int delta) {
    const int next = current_ + delta;
    // Example: with 2 records and current_ at 2, Page(1) gives 3, which is over the count, so
    // nothing changes.
    if (next < 1 || next > std::max(Count(), 1)) {
        return;
    }
    current_ = next;
    UpdatePager();
}

void CNotifyPage::Discard() {
    hide();
    current_ = 1;
    // The lock guards only records_; hiding the window and resetting current_ do not need it.
    std::lock_guard<std::mutex> lock(lock_);
    records_.clear();
}

void CNotifyPage::closeEvent(QCloseEvent* event) {
    // Closing discards every record. The close is accepted: a refused close would veto
    // the application's own quit (Qt asks every visible window first).
    Discard();
    event->accept();
}

// Example: a 1920x1080 screen with available area (0,0,1920x1040) and a 300x150 window is not
// narrower but is lower, with the same top, so the result is (1620, 890).
QPoint CNotifyPage::Corner(const QRect& screen, const QRect& available, const QSize& size) {
    const int right = available.x() + available.width() - size.width();
    const int bottom = available.y() + available.height() - size.height();
    const bool narrower = available.width() < screen.width();
    const bool lower = available.height() < screen.height();
    // The available area is narrower and starts further right than the screen, so the space was
    // taken on the left.
    if (narrower && available.x() != screen.x()) {
        return {available.x(), bottom};  // taskbar on the left
    }
    if (narrower) {
        return {right, bottom};  // on the right
    }
    if (lower && available.y() != screen.y()) {
        return {right, available.y()};  // at the top
    }
    if (lower) {
        return {right, bottom};  // at the bottom
    }
    // The available area covers the whole screen here.
    return screen.topLeft();  // none, or hidden automatically
}
