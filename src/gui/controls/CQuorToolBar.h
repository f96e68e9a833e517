#pragma once

#include <QHash>
#include <QToolBar>

#include "gui/controls/CommandIds.h"

class QAction;

// The main window's tool bar: its commands with their images and translated tips.
class CQuorToolBar : public QToolBar {
    Q_OBJECT
public:
    enum Command {
        kSaveReport = ID_TOOLBAR_SAVE_REPORT,
        kRefresh = ID_TOOLBAR_REFRESH,
        kOptions = ID_TOOLBAR_OPTIONS,
        kHelp = ID_TOOLBAR_HELP,
        kCloseConnection = ID_CONN_CLOSE,
        kAddToRules = ID_CONN_ADD_TO_RULES,
        kHide = ID_CONN_HIDE,
        kMonitor = ID_TOOLBAR_MONITOR,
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
