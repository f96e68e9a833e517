/*
 * Builds a read-only form that shows the details of one connection entry. The constructor makes
 * one read-only edit per field, labels it from the table below and wraps the form in a scrolling
 * pane. ShowConnection writes the entry's texts into the fields and shows or hides the rows that
 * only a connected socket can fill. FieldVisible reports which of those rows are shown.
 */
#include "gui/connections/CConnectPropertyPage.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "core/engine/EndpointText.h"
#include "core/lang/TextIds.h"
#include "core/lang/Translator.h"
#include "core/resolve/CountryDatabase.h"
#include "gui/controls/CExtReadOnlyEdit.h"
#include "gui/controls/CExtScrollableDialog.h"
#include "gui/controls/GuiText.h"

namespace {

// Label text of each field.
constexpr int kLabels[CConnectPropertyPage::kFieldCount] = {
    IDS_COL_PROTOCOL,         IDS_COL_STATE,         IDS_LABEL_LOCAL_ADDRESS, IDS_LABEL_LOCAL_PORT,
    IDS_LABEL_REMOTE_ADDRESS, IDS_LABEL_REMOTE_PORT, IDS_LABEL_HOSTNAME,      IDS_COL_COUNTRY,
    IDS_COL_AS_NUMBER,        IDS_COL_ORGANISATION};

}  // namespace

CConnectPropertyPage::CConnectPropertyPage(QWidget* parent)
    : QWidget(parent), form_(new QFormLayout) {
    setObjectName(QStringLiteral("CConnectPropertyPage"));
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // kLabels is indexed by field number, so its order must follow the Field enum.
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i] = new CExtReadOnlyEdit;
        form_->addRow(Tr(kLabels[i]), fields_[i]);
    }
    // A low pane scrolls its rows instead of squeezing them over each other.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollingForm(form_, *fields_[0]));
}

bool CConnectPropertyPage::FieldVisible(Field field) const {
    return form_->isRowVisible(fields_[field]);
}

void CConnectPropertyPage::ShowConnection(const ConnectionEntry& entry) {
    shown_ = entry;
    const bool listening = entry.state == platform::kStateListen;
    const QString notAvailable = Tr(IDS_NOT_AVAILABLE);
    // The cursor goes back to 0 so a text longer than the field shows its start, not its end.
    auto set = [this](Field f, const std::string& text) {
        fields_[f]->setText(QString::fromStdString(text));
        fields_[f]->setCursorPosition(0);
    };
    set(kProtocol, std::string(ProtocolText(entry.protocol)));
    set(kState, std::string(StateText(entry.state)));
    set(kLocalAddress, AddressText(entry.localAddr));
    set(kLocalPort, std::to_string(NetPortToHost(entry.localPort)));
    // A listening socket has no remote end, so all six remote fields read "not available".
    if (listening) {
        for (Field f :
             {kRemoteAddress, kRemotePort, kHostName, kCountry, kAsNumber, kOrganisation}) {
            fields_[f]->setText(notAvailable);
        }
    } else {
        set(kRemoteAddress, AddressText(entry.remoteAddr));
        set(kRemotePort, std::to_string(NetPortToHost(entry.remotePort)));
        set(kHostName, entry.hostName);
        // The entry's own country, as the list shows it.
        if (CountryDatabase::Instance().IsLoaded()) {
            set(kCountry, entry.countryName);
        } else {
            fields_[kCountry]->setText(notAvailable);
        }
        // The organisation's name is outside input; the field shows it as plain text.
        set(kAsNumber, entry.asn == 0 ? std::string() : std::to_string(entry.asn));
        set(kOrganisation, std::string(entry.org));
    }
    // Visibility is set on every call, so rows hidden for a listening entry come back for the next
    // connected one. The remote address and port rows are never hidden.
    for (Field f : {kHostName, kCountry, kAsNumber, kOrganisation}) {
        form_->setRowVisible(fields_[f], !listening);
    }
}
