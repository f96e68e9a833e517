/*
 * Builds the about box from the product constants and translated texts. A head grid holds the
 * icon, an enlarged bold title, a selectable version line and a bold notice carrying the current
 * year. A grid of two labelled links comes next, then a read-only box of licence notices, then an
 * OK button. Links open through ShellOpen, which starts the user's program or warns over the
 * dialog. The static address and licence helpers need no dialog instance.
 */
#include "gui/shell/CAboutDlg.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/app/ProductInfo.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "gui/controls/GuiResources.h"
#include "gui/controls/GuiText.h"
#include "gui/shell/ShellOpen.h"

namespace {

// Replaces every occurrence of the token in the translated text, and returns a text without the
// token unchanged; for example "About $(app)" with the value "X" gives "About X".
QString Replacing(int textId, const char* token, const QString& value) {
    return Tr(textId).replace(QString::fromLatin1(token), value);
}

// A link that opens its target with the user's programs and says so when it cannot.
QLabel* MakeLink(QWidget* parent, const QString& text, const QString& target) {
    // The label is parented to the dialog, and the connection below uses the dialog as its
    // context, so both go away with it.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // Target and text are both HTML-escaped, so an "&", "<" or quote in either cannot break the
    // anchor markup.
    label->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(label, &QLabel::linkActivated, parent, [parent](const QString& link) {
        // The href comes back as the activated link, and it is also the name shown in the warning
        // when nothing opens it.
        ShellOpen::OpenOrReport(QUrl(link), parent, link);
    });
    return label;
}

}  // namespace

QString CAboutDlg::WebAddress() {
    return QStringLiteral("http://%1/").arg(QString::fromUtf8(ProductInfo::webHost));
}

QString CAboutDlg::SupportAddress() {
    return QStringLiteral("mailto:support@quorvane.example");
}

QString CAboutDlg::Licences() {
    InitGuiResources();
    QFile file(QStringLiteral(":/licenses.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable or missing resource yields an empty text, and so an empty licence box.
        return {};
    }
    // The file is wrapped for a terminal; the box wraps by itself. A line that runs on from
    // a full line before it (a wrapped sentence) joins it; short lines, indented lines and
    // blank lines keep their breaks.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A previous line of 72 characters followed by "continues here" joins with a space, while a
    // 40-character line keeps its break. The test looks at the raw previous line, not the joined
    // text, so a run of full lines becomes one paragraph. An empty file gives one empty line and
    // an empty text.
    constexpr qsizetype kWrappedAt = 60;
    QString text = lines.value(0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool runsOn =
            lines[i - 1].size() >= kWrappedAt && !line.isEmpty() && !line.front().isSpace();
        text += (runsOn ? QStringLiteral(" ") : QStringLiteral("\n")) + line;
    }
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    const QString product = QString::fromUtf8(ProductInfo::productName);
    setWindowTitle(Replacing(IDS_ABOUT_CAPTION, "$(app)", product));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("c1139"));
    InitGuiResources();
    icon->setPixmap(QIcon(QStringLiteral(":/icons/app.svg")).pixmap(48, 48));

    auto* title = new QLabel(QString::fromUtf8(ProductInfo::productTitle), this);
    title->setObjectName(QStringLiteral("c1186"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // A font sized in pixels reports a point size of -1, so its pixel size grows instead; either
    // way the title is 4 units larger.
    if (titleFont.pointSizeF() > 0) {
        titleFont.setPointSizeF(titleFont.pointSizeF() + 4);
    } else {
        titleFont.setPixelSize(titleFont.pixelSize() + 4);
    }
    title->setFont(titleFont);

    auto* version = new QLabel(
        QStringLiteral("%1 %2").arg(product, QString::fromUtf8(ProductInfo::version)), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The year comes from the clock each time the box is built.
    const QString year = QString::number(QDate::currentDate().year());
    auto* notice = new QLabel(
        Tr(IDS_ABOUT_NOTICE) + QLatin1Char('\n') + Replacing(IDS_ABOUT_COPYRIGHT, "$(year)", year),
        this);
    notice->setObjectName(QStringLiteral("c1187"));
    // Plain text, so a "<" in a translation is shown rather than read as markup.
    notice->setTextFormat(Qt::PlainText);
    QFont noticeFont = notice->font();
    noticeFont.setBold(true);
    notice->setFont(noticeFont);

    auto* links = new QGridLayout;
    auto* webLabel = new QLabel(Tr(IDS_ABOUT_WEB_LABEL), this);
    webLabel->setObjectName(QStringLiteral("c1192"));
    QLabel* web = MakeLink(this, Replacing(IDS_ABOUT_WEB_LINK, "$(app)", product), WebAddress());
    web->setObjectName(QStringLiteral("c1189"));
    auto* supportLabel = new QLabel(Tr(IDS_ABOUT_SUPPORT_LABEL), this);
    supportLabel->setObjectName(QStringLiteral("c1193"));
    QLabel* support = MakeLink(this, Tr(IDS_ABOUT_SUPPORT_LINK), SupportAddress());
    support->setObjectName(QStringLiteral("c1190"));
    links->addWidget(webLabel, 0, 0);
    links->addWidget(web, 0, 1);
    links->addWidget(supportLabel, 1, 0);
    links->addWidget(support, 1, 1);
    // Only the link column stretches, which keeps the captions at their natural width.
    links->setColumnStretch(1, 1);

    auto* licences = new QPlainTextEdit(Licences(), this);
    licences->setObjectName(QStringLiteral("licences"));
    licences->setReadOnly(true);
    licences->setMinimumSize(460, 200);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr(IDS_BTN_OK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("c1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* head = new QGridLayout;
    // The icon spans the three rows beside the title, version and notice, and sits at their top.
    head->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    head->addWidget(title, 0, 1);
    head->addWidget(version, 1, 1);
    head->addWidget(notice, 2, 1);
    head->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(links);
    // The stretch factor gives the licence box all extra height when the dialog grows.
    layout->addWidget(licences, 1);
    layout->addWidget(buttons);
    // Focus starts on OK rather than in the licence box.
    ok->setFocus();
}
