#pragma once

#include <QObject>

#include <sys/types.h>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, with
// the sending process's pid, so that a quit from outside follows the same
// rules as a quit from the menus.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber, pid_t senderPid);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
