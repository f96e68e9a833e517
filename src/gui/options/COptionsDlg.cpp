/*
 * Builds the options dialog: a list of five page names beside a stack that holds the matching
 * pages in the same order, so a list row, a stack index and a position in pages_ all refer to the
 * same page. Choosing a row, or a page asking to be shown, goes through SelectPage, which keeps
 * the list and the stack in step. OK validates every page before applying any, and Help calls
 * HelpPages::Open with the topic of the page on view.
 */
#include "gui/options/COptionsDlg.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiText.h"
#include "gui/options/COptGeneralPage.h"
#include "gui/options/COptInterfacePage.h"
#include "gui/options/COptLanguagePage.h"
#include "gui/options/COptStatsPage.h"
#include "gui/options/COptVistrelPage.h"
#include "gui/shell/HelpPages.h"

COptionsDlg::COptionsDlg(QWidget* parent, bool openOnLanguagePage)
    : QDialog(parent), list_(new QListWidget(this)), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("COptionsDlg"));
    setWindowTitle(Tr(IDS_OPT_CAPTION));
    list_->setObjectName(QStringLiteral("c1155"));
    int widest = 0;
    for (int textId : {IDS_OPT_GENERAL, IDS_OPT_INTERFACE, IDS_OPT_LANGUAGE,
                       IDS_OPT_PAGE_CONNECTIONS, IDS_OPT_PAGE_STATISTICS}) {
        // Ampersands marking mnemonics are removed so they neither appear in the list nor count
        // toward the measured width.
        const QString name = Tr(textId).remove(QLatin1Char('&'));
        auto* item = new QListWidgetItem(name, list_);
        item->setSizeHint(QSize(0, 24));
        widest = std::max(widest, list_->fontMetrics().horizontalAdvance(name));
    }
    // The list is given the widest name's width plus 32 pixels of room.
    list_->setFixedWidth(widest + 32);

    pages_ = {new COptGeneralPage(stack_), new COptInterfacePage(stack_),
              new COptLanguagePage(stack_), new COptVistrelPage(stack_), new COptStatsPage(stack_)};
    for (OptionsPage* page : pages_) {
        stack_->addWidget(page);
        connect(page, &OptionsPage::ShowRequested, this,
                [this, page] { SelectPage(static_cast<int>(pages_.indexOf(page))); });
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr(IDS_BTN_OK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("c1"));
    ok->setDefault(true);
    buttons->addButton(Tr(IDS_BTN_CANCEL), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("c2"));
    QPushButton* help = buttons->addButton(Tr(IDS_BTN_HELP), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("c9"));
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsDlg::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { HelpPages::Open(HelpContext(), this); });

    auto* top = new QHBoxLayout;
    top->addWidget(list_);
    top->addWidget(stack_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, &COptionsDlg::SelectPage);
    SelectPage(openOnLanguagePage ? kLanguage : kConnections);
}

int COptionsDlg::CurrentPage() const {
    return stack_->currentIndex();
}

void COptionsDlg::SelectPage(int position) {
    // Out-of-range positions, such as -1 when the list loses its current row, are ignored.
    if (position < 0 || position >= pages_.size()) {
        return;
    }
    // The row is set only when it differs, which avoids re-entering this method through
    // currentRowChanged.
    if (list_->currentRow() != position) {
        list_->setCurrentRow(position);
    }
    stack_->setCurrentIndex(position);
}

int COptionsDlg::HelpContext() const {
    // value returns null for an index outside pages_, and that case falls back to the main topic.
    const OptionsPage* page = pages_.value(CurrentPage());
    return page ? page->HelpContext() : HelpPages::kMainTopic;
}

void COptionsDlg::accept() {
    for (OptionsPage* page : pages_) {
        // Checking stops at the first page that fails; the dialog stays open and the later pages
        // are not checked.
        if (!page->Validate()) {
            return;  // the page shows its message; nothing has been written
        }
    }
    // The general page runs before the interface page, whose save writes its values too.
    for (OptionsPage* page : pages_) {
        page->Apply();
    }
    QDialog::accept();
}
