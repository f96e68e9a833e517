#pragma once

#include <QString>
#include <functional>

class QWidget;

// The question before an action that loses data (deleting every rule, a log file): Yes and
// No, with No as the default, so that a stray Enter keeps the data. True for Yes.
bool ConfirmAction(QWidget* parent, const QString& caption, const QString& text);

// Replaces the question (tests answer and record it); empty restores it.
using ConfirmHandler = std::function<bool(const QString& text)>;
void SetConfirmHandler(ConfirmHandler handler);
