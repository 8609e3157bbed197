#pragma once

#include <platform/ProcessRunner.h>

#include <QHash>
#include <QObject>

#include <coroutine>

// The one serial queue on which every AppleScript runs: one at a time, in the
// order submitted, while each caller waits without blocking the GUI thread.
class AppleScriptQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1String Label{"fr.dovrekin.velmora.applescript"};

    explicit AppleScriptQueue(ProcessRunner &runner, QObject *parent = nullptr);

    // Runs `request` once every job submitted before it has ended.
    QCoro::Task<ProcessResult> run(ProcessRequest request);

    // Jobs submitted and not yet ended (the running one included).
    int pending() const { return int(m_nextTicket - m_serving); }

private:
    class Turn;
    void finishTurn();

    QHash<quint64, std::coroutine_handle<>> m_waiting;
    ProcessRunner &m_runner;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};
