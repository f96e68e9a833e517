/*
 * Adds commands to a page's tool bar and finds them again by the integer id stored in each
 * action's data.
 */
#include "gui/connections/PageToolBar.h"

#include <QAction>
#include <QToolBar>

#include "core/lang/Translator.h"

QAction* AddPageCommand(QToolBar* bar, int command, const char* themeIcon,
                        QStyle::StandardPixmap fallback, int tipTextId) {
    QAction* action = bar->addAction(
        QIcon::fromTheme(QLatin1String(themeIcon), bar->style()->standardIcon(fallback)),
        QString::fromStdString(Text(tipTextId)).remove(u'&'));
    // FindPageCommand matches on this stored id.
    action->setData(command);
    return action;
}

// Returns the first action whose id matches, or null when none does.
QAction* FindPageCommand(const QToolBar* bar, int command) {
    for (QAction* action : bar->actions()) {
        if (action->data().toInt() == command) {
            return action;
        }
    }
    return nullptr;
}
