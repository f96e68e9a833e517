#pragma once

#include <QStyle>

class QAction;
class QToolBar;

// The small tool bars of the property pages: commands by id, with a themed icon (or the
// style's own) and the tip text of a language text without its "&".
QAction* AddPageCommand(QToolBar* bar, int command, const char* themeIcon,
                        QStyle::StandardPixmap fallback, int tipTextId);
QAction* FindPageCommand(const QToolBar* bar, int command);
