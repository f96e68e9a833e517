/*
 * Builds the language options page: a sorted list of the language files found in a folder, with
 * Set, Default and Download buttons. The language in use is marked with a bold font and made the
 * current item, and CurrentRow finds it again by scanning for that font. Set and a double click
 * mark the selected item, Default marks the item of the stored default language, and Apply writes
 * the first selected item's file name into the language setting.
 */
#include "gui/options/COptLanguagePage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/AppPaths.h"
#include "core/app/ProductInfo.h"
#include "core/app/SettingsStore.h"
#include "core/lang/LanguageFiles.h"
#include "core/lang/TextIds.h"
#include "gui/shell/ShellOpen.h"

namespace {

// Item data role that holds each row's file name, while the item text shows the display name.
constexpr int kFileRole = Qt::UserRole + 1;

// Sorts by text regardless of letter case, as the file names are typed by people.
class LanguageItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

}  // namespace

COptLanguagePage::COptLanguagePage(QWidget* parent)
    : COptLanguagePage(AppPaths::Instance().LanguageFolder(), parent) {}

COptLanguagePage::COptLanguagePage(const std::string& folder, QWidget* parent)
    : OptionsPage(parent), list_(new QListWidget) {
    auto* layout = new QVBoxLayout(this);
    QGroupBox* group = AddGroup(1172, IDS_OPT_GENERAL);
    auto* groupLayout = new QGridLayout(group);
    auto* label = new QLabel(Tr(IDS_OPT_LANGUAGE) + QLatin1Char(':'), group);
    label->setObjectName(QStringLiteral("c1241"));
    list_->setParent(group);
    list_->setObjectName(QStringLiteral("c195"));
    list_->setSortingEnabled(true);
    list_->setUniformItemSizes(true);
    label->setBuddy(list_);
    auto* set = new QPushButton(Tr(IDS_LANG_SET), group);
    set->setObjectName(QStringLiteral("c1010"));
    auto* defaults = new QPushButton(Tr(IDS_LANG_DEFAULT), group);
    defaults->setObjectName(QStringLiteral("c1238"));
    auto* download = new QPushButton(Tr(IDS_LANG_DOWNLOAD), group);
    download->setObjectName(QStringLiteral("c1196"));
    auto* note = new QLabel(Tr(IDS_LANG_NOTE1) + QLatin1Char('\n') + Tr(IDS_LANG_NOTE2), group);
    note->setObjectName(QStringLiteral("c1234"));
    QFont noteFont = note->font();
    // A font set in pixels reports no positive point size, so in that case the one-step
    // enlargement is made in pixels instead.
    if (noteFont.pointSizeF() > 0) {
        noteFont.setPointSizeF(noteFont.pointSizeF() + 1);
    } else {
        noteFont.setPixelSize(noteFont.pixelSize() + 1);
    }
    note->setFont(noteFont);
    note->setWordWrap(true);

    groupLayout->addWidget(label, 0, 0, 1, 2);
    groupLayout->addWidget(list_, 1, 0, 4, 1);
    groupLayout->addWidget(set, 1, 1);
    groupLayout->addWidget(defaults, 2, 1);
    groupLayout->addWidget(download, 3, 1);
    groupLayout->setRowStretch(4, 1);
    groupLayout->addWidget(note, 5, 0, 1, 2);
    layout->addWidget(group);

    connect(set, &QPushButton::clicked, this, &COptLanguagePage::SetCurrent);
    connect(list_, &QListWidget::itemDoubleClicked, this, &COptLanguagePage::SetCurrent);
    connect(defaults, &QPushButton::clicked, this, &COptLanguagePage::SetDefault);
    connect(download, &QPushButton::clicked, this, &COptLanguagePage::OpenDownloadPage);
    Fill(folder);
}

void COptLanguagePage::Fill(const std::string& folder) {
    const QString language = QString::fromStdString(Settings().general.language.Get());
    QListWidgetItem* current = nullptr;
    for (const LanguageFileEntry& entry : ListLanguageFiles(folder)) {
        auto* item = new LanguageItem(QString::fromStdString(entry.text));
        const QString file = QString::fromStdString(entry.fileName);
        item->setData(kFileRole, file);
        item->setSizeHint(QSize(0, 24));
        list_->addItem(item);  // sorted into place
        // The file name is matched case-insensitively against the stored language. The match is
        // kept as a pointer because sorting moves rows as items arrive. If two files match, the
        // last one listed wins.
        if (file.compare(language, Qt::CaseInsensitive) == 0) {
            current = item;
        }
    }
    if (current) {
        MarkCurrent(current);
    }
}

QString COptLanguagePage::FileAt(int row) const {
    const QListWidgetItem* item = list_->item(row);
    return item ? item->data(kFileRole).toString() : QString();
}

int COptLanguagePage::CurrentRow() const {
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->font().bold()) {
            return row;
        }
    }
    return -1;
}

void COptLanguagePage::MarkCurrent(QListWidgetItem* item) {
    // Repaints are held off while every item's font is rewritten, then resumed once for the whole
    // list.
    list_->setUpdatesEnabled(false);
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* each = list_->item(row);
        QFont font = each->font();
        // Only the given item ends up bold, which is what CurrentRow relies on.
        font.setBold(each == item);
        each->setFont(font);
    }
    list_->setCurrentItem(item);
    list_->setUpdatesEnabled(true);
}

void COptLanguagePage::SetCurrent() {
    // A current item can exist without being selected, so both conditions are required before
    // anything is marked.
    if (QListWidgetItem* item = list_->currentItem(); item && item->isSelected()) {
        MarkCurrent(item);
    }
}

void COptLanguagePage::SetDefault() {
    const QString fallback = QString::fromStdString(Settings().general.languageDefault.Get());
    for (int row = 0; row < list_->count(); ++row) {
        // When no listed file matches the stored default, the mark stays where it was.
        if (FileAt(row).compare(fallback, Qt::CaseInsensitive) == 0) {
            MarkCurrent(list_->item(row));
            return;
        }
    }
}

void COptLanguagePage::OpenDownloadPage() {
    // Builds the address from the product's web host and hands it to ShellOpen, together with the
    // address as text.
    const QUrl url(
        QStringLiteral("http://%1/download/").arg(QString::fromUtf8(ProductInfo::webHost)));
    ShellOpen::OpenOrReport(url, this, url.toString());
}

void COptLanguagePage::Apply() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // Only the first selected item counts; the bold mark is not read here.
    Settings().general.language.Set(selected.first()->data(kFileRole).toString().toStdString());
}
