#pragma once

#include <QDialog>
#include <QList>

class OptionsPage;
class QListWidget;
class QStackedWidget;

// The Options dialog: the page names on the left, the selected page on the right. OK
// validates every page first, so nothing is written while a field is invalid; then each
// page writes the values that changed.
class COptionsDlg : public QDialog {
    Q_OBJECT
public:
    enum Page { kGeneral = 0, kInterface = 1, kLanguage = 2, kConnections = 3, kStatistics = 4 };

    explicit COptionsDlg(QWidget* parent = nullptr, bool openOnLanguagePage = false);

    QList<OptionsPage*> Pages() const { return pages_; }
    OptionsPage* PageAt(int position) const { return pages_.value(position); }
    int CurrentPage() const;
    void SelectPage(int position);
    // The help topic of the shown page.
    int HelpContext() const;

public slots:
    void accept() override;

private:
    QListWidget* list_;
    QStackedWidget* stack_;
    QList<OptionsPage*> pages_;
};
