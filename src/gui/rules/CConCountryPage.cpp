/*
 * A country picker: a two-column list of every country in the country database, with flag icons,
 * and a search edit above it. Keys typed in the edit pass through an event filter that completes
 * country names and moves the list's current row to the first name starting with the typed prefix.
 * Clicking a row copies its name into the edit, and a double click also accepts. The dialog's
 * result is whatever the edit holds, whether or not it is listed.
 */
#include "gui/rules/CConCountryPage.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/app/AppPaths.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CountryDatabase.h"
#include "gui/controls/FlagCache.h"
#include "gui/controls/GuiText.h"
#include "gui/rules/CountryCompletion.h"

CConCountryPage::CConCountryPage(const QString& text, QWidget* parent)
    : QDialog(parent), search_(new QLineEdit), list_(new QTreeWidget) {
    setWindowTitle(QStringLiteral("Select Country"));
    setObjectName(QStringLiteral("CConCountryPage"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({Tr(IDS_COL_COUNTRY), Tr(IDS_COL_COUNTRY_CODE)});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->header()->resizeSection(0, 225);
    list_->header()->resizeSection(1, 50);

    // Flags are read from the flags folder beside the program; the cache is a local, used only
    // while the rows are built.
    FlagCache flags(QString::fromStdString(AppPaths::Instance().ProgramFolder()) +
                    QStringLiteral("flags"));
    for (const auto& [code, name] : CountryDatabase::Instance().Countries()) {
        const QString qname = QString::fromStdString(name);
        const QString qcode = QString::fromStdString(code);
        auto* item = new QTreeWidgetItem(list_, {qname, qcode});
        item->setIcon(0, flags.FlagIcon(qcode));
        // names_ is kept in the same order as the rows, so a position found in names_ is also the
        // row number for topLevelItem.
        names_ << qname;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr(IDS_BTN_OK));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr(IDS_BTN_CANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        search_->setText(item->text(0));
        // The copied name is selected so the next keystroke replaces it.
        search_->selectAll();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        search_->setText(item->text(0));
        accept();
    });
    search_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Country search:")));
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    resize(360, 420);

    search_->setText(text);
    search_->selectAll();
    // The initial text both fills the edit and moves the list to its first match, if there is one.
    MarkFirstStartingWith(text);
}

QString CConCountryPage::Result() const {
    return search_->text();
}

void CConCountryPage::MarkFirstStartingWith(const QString& text) {
    const int row = FirstCountryStartingWith(names_, text);
    // A negative row means no name starts with the text; the list then stays where it was.
    if (row >= 0) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        list_->setCurrentItem(item);
        list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    }
}

bool CConCountryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // When the completion handles the key, the list follows only the typed part. With
        // "Germany" shown and "many" selected, the prefix is "Ger"; with no selection, the whole
        // text is used.
        if (CompleteCountryKey(search_, key, names_)) {
            const QString typed = search_->text().left(
                search_->hasSelectedText() ? search_->selectionStart() : search_->text().size());
            MarkFirstStartingWith(typed);
            // The key is consumed so the edit does not process it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
