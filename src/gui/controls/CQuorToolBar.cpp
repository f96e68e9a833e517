/*
 * Creates every tool bar action once in the constructor and keeps it in actions_ by command
 * number, with the text id in textIds_. LoadToolBar and SetupConnectionButtons then place these
 * same actions on the bar. Texts come only from ApplyTexts, which both placing calls run and which
 * can be run again to pick up another language. Resources are registered first so the ":/icons"
 * paths resolve. LoadToolBar clears the bar, so SetupConnectionButtons has to follow it whenever
 * the connection buttons are wanted.
 */
#include "gui/controls/CQuorToolBar.h"

#include <QAction>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiResources.h"
#include "gui/controls/GuiText.h"

CQuorToolBar::CQuorToolBar(QWidget* parent) : QToolBar(parent) {
    InitGuiResources();
    setObjectName(QStringLiteral("QuorToolBar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The images in the order of the bar's image list.
    MakeAction(kSaveReport, ":/icons/save_report.svg", IDS_TIP_SAVE_REPORT);
    MakeAction(kRefresh, ":/icons/refresh.svg", IDS_TIP_REFRESH);
    MakeAction(kOptions, ":/icons/options.svg", IDS_TIP_OPTIONS);
    MakeAction(kHelp, ":/icons/help.svg", IDS_TIP_HELP);
    MakeAction(kCloseConnection, ":/icons/close_connection.svg", IDS_TIP_CLOSE_CONNECTION);
    MakeAction(kAddToRules, ":/icons/add_rule.svg", IDS_TIP_ADD_TO_RULES);
    MakeAction(kHide, ":/icons/hide.svg", IDS_TIP_HIDE);
    MakeAction(kMonitor, ":/icons/monitor.svg", IDS_TIP_MONITOR);
    // Monitor is the only checkable command; it shows on/off.
    actions_.value(kMonitor)->setCheckable(true);
}

QAction* CQuorToolBar::MakeAction(int command, const char* iconPath, int textId) {
    // The text starts empty, and ApplyTexts fills it in. The bar is the parent of the action, and
    // actions_ keeps it even while it is off the bar.
    auto* action = new QAction(QIcon(QString::fromLatin1(iconPath)), QString(), this);
    action->setData(command);
    actions_.insert(command, action);
    textIds_.insert(command, textId);
    return action;
}

void CQuorToolBar::LoadToolBar() {
    clear();
    addAction(Action(kSaveReport));
    addSeparator();
    addAction(Action(kRefresh));
    addSeparator();
    addAction(Action(kOptions));
    addAction(Action(kHelp));
    ApplyTexts();
}

void CQuorToolBar::SetupConnectionButtons() {
    QList<QAction*> items = actions();
    // Display positions 3 to 7: the four connection commands and a separator.
    QAction* before = items.size() > 3 ? items[3] : nullptr;
    for (int command : {kCloseConnection, kAddToRules, kHide, kMonitor}) {
        insertAction(before, Action(command));
    }
    insertSeparator(before);
    ApplyTexts();
}

void CQuorToolBar::ApplyTexts() {
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        const QString text = Tr(textIds_.value(it.key()));
        it.value()->setText(text);
        QString tip = text;
        // '&' marks a mnemonic in the button text; the tip shows the text without it, so
        // "&Refresh" becomes "Refresh".
        tip.remove(u'&');
        it.value()->setToolTip(tip);
    }
}
