/*
 * Reads the rule file into the connection manager at start and writes it back, without overwriting
 * a damaged file unasked. LoadRuleFile opens the shared CXmlDatabase at the program's rule path,
 * loads its rules, and queues up to two warning boxes: one lists rules that were kept but
 * disabled, the other reports a file that could not be read. SaveRuleFile stores the manager's
 * rules into the same database. It writes a damaged file only after ConfirmReplacingDamaged gets a
 * yes, and never writes one when there is nobody to ask. Open runs before LoadRules, and
 * StoreRules before Save.
 */
#include "gui/rules/CRuleCommands.h"

#include <QAction>
#include <QMessageBox>
#include <QTimer>

#include "core/app/AppPaths.h"
#include "core/app/TraceLog.h"
#include "core/engine/ConnectionManager.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/rules/CXmlDatabase.h"
#include "gui/rules/CConMonitorPage.h"

namespace RuleCommands {

namespace {

QString RuleFileText(const IDatabase& database) {
    return QString::fromStdString(database.Path());
}

// What was wrong with the file, and where its copy is.
QString DamageText(const IDatabase& database) {
    // The reason comes from Error(). The sentence about the copy is added only when DamagedCopy()
    // gives a path.
    QString text = QStringLiteral(
                       "The rule file %1 could not be read completely (%2), so no "
                       "rules were taken from it.")
                       .arg(RuleFileText(database), QString::fromStdString(database.Error()));
    if (!database.DamagedCopy().empty()) {
        text += QStringLiteral(" A copy is kept as %1.")
                    .arg(QString::fromStdString(database.DamagedCopy()));
    }
    return text;
}

}  // namespace

void LoadRuleFile(ConnectionManager& manager) {
    CXmlDatabase& database = CXmlDatabase::Instance();
    database.Open(AppPaths::Instance().RuleFilePath());
    database.LoadRules(manager);
    // Each problem becomes its own paragraph, separated from the next by a blank line.
    if (!database.RuleProblems().empty()) {
        // Rules kept as written but disabled: said once, with each rule and why.
        QString text = QStringLiteral(
                           "Some rules in %1 could not be read exactly. They are "
                           "disabled and kept as written until you change them:")
                           .arg(RuleFileText(database));
        for (const std::string& problem : database.RuleProblems()) {
            text += QStringLiteral("\n\n") + QString::fromStdString(problem);
        }
        // The box has no parent and is shown by a zero-delay timer, so it appears once the event
        // loop runs rather than blocking LoadRuleFile. WA_DeleteOnClose frees it when it closes,
        // and the object name lets it be found by name.
        auto* box = new QMessageBox(QMessageBox::Warning,
                                    QString::fromStdString(Text(IDS_ADMIN_CAPTION)), text);
        // Plain text, so paths and rule text are never read as rich-text markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("DamagedRulesMessage"));
        QTimer::singleShot(0, box, [box] { box->show(); });
    }
    // Rule problems and file damage are checked separately, so both boxes can be queued.
    if (!database.Damaged()) {
        return;
    }
    // Shown once the window is up, without holding up the start.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QString::fromStdString(Text(IDS_ADMIN_CAPTION)),
        DamageText(database) + QStringLiteral(" The file is not saved over until you "
                                              "agree to replace it."));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("DamagedRuleFileMessage"));
    QTimer::singleShot(0, box, [box] { box->show(); });
}

// No is the default button, and any answer but Yes keeps the damaged file.
bool ConfirmReplacingDamaged(IDatabase& database, QWidget* parent) {
    if (!database.Damaged()) {
        return true;
    }
    const auto answer = QMessageBox::question(
        parent, QString::fromStdString(Text(IDS_ADMIN_CAPTION)),
        DamageText(database) + QStringLiteral(" Replace it with the rules shown now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return false;
    }
    // Records the user's agreement in the database before the caller saves.
    database.ConfirmOverwrite();
    return true;
}

// StoreRules runs first, so the database holds the current rules even when the file is then left
// unwritten.
bool SaveRuleFile(ConnectionManager& manager, QWidget* parent, bool mayAsk) {
    CXmlDatabase& database = CXmlDatabase::Instance();
    database.StoreRules(manager);
    // This is checked before ConfirmReplacingDamaged, so an unattended save never opens a question
    // box.
    if (database.Damaged() && !mayAsk) {
        return false;  // nobody to agree: the damaged file stays as it is
    }
    if (!ConfirmReplacingDamaged(database, parent)) {
        return false;  // the user keeps the damaged file as it is
    }
    if (database.Save()) {
        return true;
    }
    // Unattended: the error goes to the trace log instead of a box.
    if (!mayAsk) {
        TraceLog::Instance().Write("RuleCommands::SaveRuleFile", "Save failed: %s",
                                   database.Error().c_str());
        return false;
    }
    QMessageBox::warning(parent, QString::fromStdString(Text(IDS_ADMIN_CAPTION)),
                         QStringLiteral("The rules could not be saved to %1: %2")
                             .arg(QString::fromStdString(database.Path()),
                                  QString::fromStdString(database.Error())));
    return false;
}

}  // namespace RuleCommands
