#pragma once

#include <QWidget>

#include "core/engine/ConnectionEntry.h"

class CExtReadOnlyEdit;
class QFormLayout;

// The first tab of the property pane: the selected connection's endpoints, state, host
// name and country, from a copy of its entry.
class CConnectPropertyPage : public QWidget {
    Q_OBJECT
public:
    enum Field {
        kProtocol,
        kState,
        kLocalAddress,
        kLocalPort,
        kRemoteAddress,
        kRemotePort,
        kHostName,
        kCountry,
        kAsNumber,
        kOrganisation,
        kFieldCount
    };

    explicit CConnectPropertyPage(QWidget* parent = nullptr);

    void ShowConnection(const ConnectionEntry& entry);

    const ConnectionEntry& Shown() const { return shown_; }
    CExtReadOnlyEdit* FieldEdit(Field field) const { return fields_[field]; }
    bool FieldVisible(Field field) const;

private:
    QFormLayout* form_;
    CExtReadOnlyEdit* fields_[kFieldCount];
    ConnectionEntry shown_;
};
