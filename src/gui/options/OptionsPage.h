#pragma once

#include <QWidget>
#include <functional>

class NumberEdit;
class QCheckBox;
class QGroupBox;
class QLabel;

// A page of the Options dialog. It copies the settings it edits when it is built, shows
// them, and on OK first validates every field (Validate) and then writes back only the
// values that differ from the settings (Apply).
class OptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    // False, with the message shown and the focus on the field, when a field is invalid.
    virtual bool Validate() = 0;
    // Writes the changed values and saves the page's section; only after Validate().
    virtual void Apply() = 0;
    // The help topic of the page.
    virtual int HelpContext() const = 0;

    // Where validation messages go (a warning box unless replaced, e.g. by tests).
    using MessageHandler = std::function<void(QWidget* field, const QString& message)>;
    static void SetMessageHandler(MessageHandler handler);

signals:
    // A field of the page is about to report an error; the dialog shows the page.
    void ShowRequested();

protected:
    // The field's integer, or false after the message was shown.
    bool ReadNumber(NumberEdit* field, int& value);
    QCheckBox* AddCheck(QWidget* parent, int id, int textId);
    QGroupBox* AddGroup(int id, int textId);
    QLabel* AddLabel(QWidget* parent, int id, int textId);
    static QString Tr(int id);
};
