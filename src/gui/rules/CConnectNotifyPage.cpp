/*
 * Shows the details of one notification as read-only plain text that fills the widget. Details
 * builds the text, Fill puts it into the edit, and Text reads it back.
 */
#include "gui/rules/CConnectNotifyPage.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/engine/ConnectionEntry.h"
#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "gui/controls/GuiText.h"

CConnectNotifyPage::CConnectNotifyPage(QWidget* parent)
    : QWidget(parent), edit_(new QPlainTextEdit) {
    edit_->setReadOnly(true);
    // With no focus, clicking the text cannot take the focus away from whatever window holds it.
    edit_->setFocusPolicy(Qt::NoFocus);
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
}

QString CConnectNotifyPage::Details(const ConnectionEntry& e, const std::string& message,
                                    bool withProcess) {
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    if (withProcess) {
        text += Utf8(e.processName) + crlf;
    }
    // Full address texts, IPv6 included.
    text += Utf8(AddressText(e.localAddr)) + QStringLiteral(" : ") +
            QString::number(NetPortToHost(e.localPort)) + crlf;
    // A listening socket has no peer, so its remote endpoint and country lines are left out.
    if (e.state != platform::kStateListen) {
        text += Utf8(AddressText(RemoteAddressShown(e))) + QStringLiteral(" : ") +
                QString::number(NetPortToHost(e.remotePort)) + crlf;
        if (!e.countryName.empty()) {
            text += Utf8(e.countryName) + crlf;
        }
    }
    // A state without a name ("N/A") is said in the language of the rest of the notice.
    const std::string_view state = StateText(e.state);
    text += (state == "N/A" ? Tr(IDS_NOT_AVAILABLE) : Utf8(std::string(state))) + crlf;
    if (!message.empty()) {
        // The CRLF in front of the message leaves a blank line after the state line, and the text
        // does not end with a line break. Example: a listening entry with no process and no
        // message gives just two lines, the local endpoint and the state, each ending in CRLF.
        text += crlf + Utf8(message);
    }
    return text;
}

void CConnectNotifyPage::Fill(const ConnectionEntry& entry, const std::string& message,
                              bool withProcess) {
    edit_->setPlainText(Details(entry, message, withProcess));
}

QString CConnectNotifyPage::Text() const {
    return edit_->toPlainText();
}
