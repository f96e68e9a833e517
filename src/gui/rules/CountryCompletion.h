#pragma once

#include <QStringList>

class QKeyEvent;
class QLineEdit;

// Type-ahead for a country edit: letters and blanks extend the typed text, which is
// completed with the first of `names` that begins with it (ignoring case); the completed
// part stays selected so that typing goes on over it. Backspace drops one typed letter.
// Returns true when the key was handled (the edit must not see it).
bool CompleteCountryKey(QLineEdit* edit, const QKeyEvent* key, const QStringList& names);

// The first of `names` that begins with `text` ignoring case, or -1; -1 for empty text.
int FirstCountryStartingWith(const QStringList& names, const QString& text);
