/*
 * Type-ahead over a country list for a line edit. CompleteCountryKey rebuilds the typed text from
 * the edit by dropping the selected completion, extends or shortens it by the key, and asks
 * FirstCountryStartingWith for the first matching name, which it writes back with the untyped tail
 * selected.
 */
#include "gui/rules/CountryCompletion.h"

#include <QKeyEvent>
#include <QLineEdit>

int FirstCountryStartingWith(const QStringList& names, const QString& text) {
    if (text.isEmpty()) {
        return -1;
    }
    // Linear scan in list order, so the earliest match in the list wins, not the shortest.
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].startsWith(text, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

bool CompleteCountryKey(QLineEdit* edit, const QKeyEvent* key, const QStringList& names) {
    const QString typed = key->text();
    const bool backspace = key->key() == Qt::Key_Backspace;
    // Keys with no text or several characters, and Ctrl or Alt chords, are left to the edit; Shift
    // is allowed through.
    if (!backspace &&
        (typed.size() != 1 || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        return false;  // navigation, shortcuts and the like work as usual
    }
    QString text = edit->text();
    // The selection is the untyped completion, so removing it leaves what the user typed.
    if (edit->hasSelectedText()) {
        text.remove(edit->selectionStart(), edit->selectedText().size());
    }
    // Backspace sets the shortened text without completing it again: "Ge" with "rmany" selected
    // becomes "G".
    if (backspace) {
        if (!text.isEmpty()) {
            text.chop(1);
        }
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(text.size()));
        return true;
    }
    const QChar c = typed.at(0);
    // Other single characters, such as digits, are swallowed but still recomplete the remaining
    // text.
    if (c.isLetter() || c == QLatin1Char(' ')) {
        text += c;
    }
    const int found = FirstCountryStartingWith(names, text);
    if (found < 0) {
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(text.size()));
        return true;
    }
    const QString& name = names[found];
    edit->setText(name);
    // The completed part is selected, the cursor at the end of the typed text.
    edit->setSelection(static_cast<int>(name.size()), static_cast<int>(text.size() - name.size()));
    return true;
}
