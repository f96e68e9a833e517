#pragma once

#include <QHash>
#include <QToolBar>

class QAction;

// The main window's tool bar: its commands with their images and translated tips.
class CQuorToolBar : public QToolBar {
    Q_OBJECT
public:
    enum Command {
        kSaveReport = 32920,
        kRefresh = 32921,
        kOptions = 32922,
        kHelp = 32919,
        kCloseConnection = 32793,
        kAddToRules = 32851,
        kHide = 32817,
        kMonitor = 32838,
    };

    explicit CQuorToolBar(QWidget* parent = nullptr);

    // Loads the base buttons: save report, separator, refresh, separator, options, help.
    void LoadToolBar();
    // Inserts close connection, add to rules, hide and monitor on/off after refresh,
    // followed by a separator.
    void SetupConnectionButtons();
    // Gives every command its texts again from the language file.
    void ApplyTexts();

    QAction* Action(int command) const { return actions_.value(command); }

private:
    QAction* MakeAction(int command, const char* iconPath, int textId);

    QHash<int, QAction*> actions_;
    QHash<int, int> textIds_;
};
