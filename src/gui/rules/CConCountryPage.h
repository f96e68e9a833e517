#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QTreeWidget;

// "Select Country": every country of the country database with its code and flag, and a
// search edit that completes as it is typed. The result is the search edit's text.
class CConCountryPage : public QDialog {
    Q_OBJECT
public:
    CConCountryPage(const QString& text, QWidget* parent = nullptr);

    QString Result() const;
    QLineEdit* SearchEdit() const { return search_; }
    QTreeWidget* List() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarkFirstStartingWith(const QString& text);

    QLineEdit* search_;
    QTreeWidget* list_;
    QStringList names_;
};
