#pragma once

#include <string>

#include "gui/options/OptionsPage.h"

class QListWidget;
class QListWidgetItem;

// The language file for the next start: every "*.rc" of the language folder with its
// display name; the current choice bold and selected.
class COptLanguagePage : public OptionsPage {
    Q_OBJECT
public:
    // Lists the program's language folder.
    explicit COptLanguagePage(QWidget* parent = nullptr);
    COptLanguagePage(const std::string& folder, QWidget* parent);

    bool Validate() override { return true; }
    // Stores the selected item's file in "Language" when it differs; nothing selected
    // leaves it alone. The main window saves "General" after OK.
    void Apply() override;
    int HelpContext() const override { return 0x20066; }

    QListWidget* List() const { return list_; }
    // The file name tied to a row.
    QString FileAt(int row) const;
    // The row marked current (bold), or -1.
    int CurrentRow() const;

    void SetCurrent();  // "Set": the selected item becomes current
    void SetDefault();  // "Default": the item of "LanguageDefault", if listed
    void OpenDownloadPage();

private:
    void Fill(const std::string& folder);
    void MarkCurrent(QListWidgetItem* item);

    QListWidget* list_;
};
