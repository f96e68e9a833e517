/*
 * A modal editor for the action properties of one MonitorRule: the program to start with its
 * parameters and window flag, text and background colours with their on/off boxes, a bold font and
 * a message. The constructor copies the rule into the widgets and keeps the two colours in
 * textColor_ and backColor_, which the colour buttons change through SetTextColor and
 * SetBackColor. Only accept writes back, so Cancel leaves the rule untouched. The rule is held by
 * reference and must outlive the dialog.
 */
#include "gui/rules/CConActionsPage.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/rules/MonitorRule.h"
#include "gui/controls/CExtEditBtn.h"
#include "gui/controls/GuiText.h"

namespace {

// Rule colours keep red in the lowest byte, then green, then blue: 0x00FF8040 gives red 0x40,
// green 0x80 and blue 0xFF. The top byte is ignored.
QColor FromRgb(uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

// The inverse of FromRgb, with the top byte always zero, so a colour loaded and written back keeps
// its three channels.
uint32_t ToRgb(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

}  // namespace

CConActionsPage::CConActionsPage(MonitorRule& rule, QWidget* parent)
    : QDialog(parent),
      rule_(rule),
      program_(new CExtEditBtn),
      params_(new QLineEdit),
      showWindow_(new QCheckBox(Tr(IDS_ACT_SHOW_WINDOW))),
      textBox_(new QCheckBox(Tr(IDS_ACT_TEXT_COLOR))),
      textButton_(new QPushButton),
      backBox_(new QCheckBox(Tr(IDS_ACT_BACK_COLOR))),
      backButton_(new QPushButton),
      bold_(new QCheckBox(Tr(IDS_ACT_BOLD_FONT))),
      message_(new QLineEdit) {
    setWindowTitle(Tr(IDS_ACT_CAPTION));
    setObjectName(QStringLiteral("CConActionsPage"));

    auto* group = new QGroupBox(Tr(IDS_ACT_GROUP_PROPERTIES));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(Tr(IDS_ACT_RUN_PROGRAM)), 0, 0);
    grid->addWidget(program_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(Tr(IDS_ACT_PROGRAM_PARAMS)), 1, 0);
    grid->addWidget(params_, 1, 1, 1, 3);
    grid->addWidget(showWindow_, 2, 1, 1, 3);
    grid->addWidget(new QLabel(Tr(IDS_ACT_SELECTION)), 3, 0);
    grid->addWidget(textBox_, 3, 1);
    grid->addWidget(textButton_, 3, 2);
    grid->addWidget(backBox_, 4, 1);
    grid->addWidget(backButton_, 4, 2);
    grid->addWidget(bold_, 5, 1, 1, 3);
    grid->addWidget(new QLabel(Tr(IDS_ACT_WINDOW_MESSAGE)), 6, 0);
    grid->addWidget(message_, 6, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    // The placeholder only shows while the field is empty; it is never stored in the rule.
    params_->setPlaceholderText(QStringLiteral("%REM_ADDR% %REM_PORT% %PID% \"%HOSTNAME%\""));
    params_->setToolTip(QStringLiteral(
        "Blanks separate arguments; double quotes keep blanks inside one argument. "
        "Placeholders: %LOC_ADDR% %LOC_PORT% %REM_ADDR% %REM_PORT% %PID% %PROCESS% "
        "%HOSTNAME% %COUNTRY% %CCODE%. The program is started directly, never by a shell."));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Button texts come from the translator rather than from the platform's own labels.
    buttons->button(QDialogButtonBox::Ok)->setText(Tr(IDS_BTN_OK));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr(IDS_BTN_CANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // The edit's SelectRequested signal opens the file chooser.
    connect(program_, &CExtEditBtn::SelectRequested, this, &CConActionsPage::ChooseProgram);
    connect(textButton_, &QPushButton::clicked, this, [this] {
        // An invalid colour means the chooser was cancelled, so the current colour stays.
        const QColor c = QColorDialog::getColor(textColor_, this);
        if (c.isValid()) {
            SetTextColor(c);
        }
    });
    connect(backButton_, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(backColor_, this);
        if (c.isValid()) {
            SetBackColor(c);
        }
    });

    program_->setText(Utf8(rule.Command));
    params_->setText(Utf8(rule.CommandParams));
    showWindow_->setChecked(rule.CommandWindow);
    textBox_->setChecked(rule.TextColor.present);
    backBox_->setChecked(rule.BackColor.present);
    // Colours are loaded even when their boxes are unticked, so ticking a box later brings back
    // the stored colour.
    SetTextColor(FromRgb(rule.TextColor.value));
    SetBackColor(FromRgb(rule.BackColor.value));
    bold_->setChecked(rule.Bold);
    message_->setText(Utf8(rule.Message));
}

void CConActionsPage::Paint(QPushButton* button, const QColor& color) {
    // A fixed 28 by 12 swatch, with the colour's #rrggbb name as the button text.
    QPixmap swatch(28, 12);
    swatch.fill(color);
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
    button->setText(color.name());
}

void CConActionsPage::SetTextColor(const QColor& color) {
    textColor_ = color;
    Paint(textButton_, color);
}

void CConActionsPage::SetBackColor(const QColor& color) {
    backColor_ = color;
    Paint(backButton_, color);
}

void CConActionsPage::ChooseProgram() {
    const QString filter = Tr(IDS_FILTER_PROGRAMS) + QStringLiteral(" (*)");
    // Starts from the current program text; a cancelled chooser returns an empty path, which
    // leaves the field as it was.
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), program_->text(),
        filter + QStringLiteral(";;") + Tr(IDS_FILTER_ALL_FILES) + QStringLiteral(" (*)"));
    if (!path.isEmpty()) {
        program_->setText(path);
    }
}

void CConActionsPage::accept() {
    // toStdString gives UTF-8, so the texts go back in the encoding they were read in.
    rule_.Command = program_->text().toStdString();
    rule_.CommandParams = params_->text().toStdString();
    rule_.CommandWindow = showWindow_->isChecked();
    // The colour is kept whether or not its box is ticked; the box says whether it counts.
    rule_.TextColor.value = ToRgb(textColor_);
    rule_.TextColor.present = textBox_->isChecked();
    rule_.BackColor.value = ToRgb(backColor_);
    rule_.BackColor.present = backBox_->isChecked();
    rule_.Bold = bold_->isChecked();
    rule_.Message = message_->text().toStdString();
    // The base accept closes the dialog as Accepted only after every field has been written.
    QDialog::accept();
}
