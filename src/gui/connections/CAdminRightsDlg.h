#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Asks whether an operation that needs administrator rights should be carried out with
// them. "Yes" (accept) hands the one operation to the privileged helper, which asks the
// system's authorisation agent; the program itself never runs as root.
class CAdminRightsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAdminRightsDlg(QWidget* parent = nullptr);

    QLabel* Message() const { return message_; }
    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }

private:
    QLabel* message_;
    QPushButton* yes_;
    QPushButton* no_;
};

// What the caller of EnsureAdminRights does next.
enum class AdminDecision {
    kProceed,    // the program holds the right: carry the operation out here
    kElevate,    // the user said yes: carry it out through the privileged helper
    kCancelled,  // the user said no: do nothing
};

// Shows the dialog, modal to owner, only when the program lacks the right.
AdminDecision EnsureAdminRights(QWidget* owner, bool hasRight);
