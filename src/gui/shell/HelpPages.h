#pragma once

#include <QString>

class QWidget;

// The program's help: one HTML page per help context in the "help" folder beside the
// language files, opened in the user's browser.
class HelpPages {
public:
    static constexpr int kMainTopic = 0x20066;

    // The page of a context (the main topic for contexts without a page of their own).
    static QString PageFor(int context);
    // Full path of a context's page in the program's help folder.
    static QString PathFor(int context);
    // Opens the page; a missing page, or one that no program opens, is reported with why.
    static void Open(int context, QWidget* parent = nullptr);
};
