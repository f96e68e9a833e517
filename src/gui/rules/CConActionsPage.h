#pragma once

#include <QColor>
#include <QDialog>

class CExtEditBtn;
class MonitorRule;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The action parameters of a rule: the program and its parameters, the row style and the
// popup message. OK copies every value back into the rule it was opened over.
class CConActionsPage : public QDialog {
    Q_OBJECT
public:
    CConActionsPage(MonitorRule& rule, QWidget* parent = nullptr);

    void accept() override;

    CExtEditBtn* ProgramEdit() const { return program_; }
    QLineEdit* ParamsEdit() const { return params_; }
    QCheckBox* ShowWindowBox() const { return showWindow_; }
    QCheckBox* TextColorBox() const { return textBox_; }
    QCheckBox* BackColorBox() const { return backBox_; }
    QCheckBox* BoldBox() const { return bold_; }
    QLineEdit* MessageEdit() const { return message_; }
    // The colours the two buttons hold.
    QColor TextColor() const { return textColor_; }
    QColor BackColor() const { return backColor_; }
    void SetTextColor(const QColor& color);
    void SetBackColor(const QColor& color);

private:
    void ChooseProgram();
    static void Paint(QPushButton* button, const QColor& color);

    MonitorRule& rule_;
    CExtEditBtn* program_;
    QLineEdit* params_;
    QCheckBox* showWindow_;
    QCheckBox* textBox_;
    QPushButton* textButton_;
    QCheckBox* backBox_;
    QPushButton* backButton_;
    QCheckBox* bold_;
    QLineEdit* message_;
    QColor textColor_;
    QColor backColor_;
};
