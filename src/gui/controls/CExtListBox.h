#pragma once

#include <QListWidget>

// A list of items with check boxes. Items may carry a star (shown right-aligned), be
// separators (a line, not clickable) or be bold. Toggling a check box by mouse or space
// reports the item.
class CExtListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CExtListBox(QWidget* parent = nullptr);

    int AddString(const QString& text);
    int InsertString(int index, const QString& text);
    int AddSeparator();

    bool IsChecked(int index) const;
    void SetChecked(int index, bool checked);
    void SetStar(int index, bool star);
    bool HasStar(int index) const;
    void SetBold(int index, bool bold);
    bool IsSeparator(int index) const;
    void SetUserData(int index, void* userData);
    void* UserData(int index) const;

signals:
    // A check box was toggled by the user.
    void ItemChecked(int index);

private:
    void OnItemChanged(QListWidgetItem* item);

    bool settingUp_ = false;
};
