#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread. The handler only writes one
// byte into a socket pair; the GUI thread reads it through a socket notifier. The first of
// them asks for a clean end; any later one ends the process at once with the signal's
// default action, so that a shutdown that hangs can always be ended.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool IsActive() const { return notifier_ != nullptr; }

signals:
    void TerminationRequested(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
};
