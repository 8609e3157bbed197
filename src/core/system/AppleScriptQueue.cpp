/*
 * Runs process requests one after another. run() draws a ticket, waits on a Turn until m_serving
 * reaches that number, awaits the runner and then calls finishTurn(), which moves m_serving on and
 * wakes the coroutine parked under the new number, if there is one.
 */
#include "AppleScriptQueue.h"

#include <platform/ProcessRunner.h>

#include <QTimer>

AppleScriptQueue::AppleScriptQueue(ProcessRunner &runner, QObject *parent)
    : QObject(parent)
    , m_runner(runner)
{
    setObjectName(Label);
}

// Suspends a job until the queue serves its ticket.
class AppleScriptQueue::Turn
{
public:
    Turn(AppleScriptQueue *queue, quint64 ticket)
        : m_queue(queue)
        , m_ticket(ticket)
    {
    }
    bool await_ready() const { return m_queue->m_serving == m_ticket; }
    void await_suspend(std::coroutine_handle<> handle) { m_queue->m_waiting.insert(m_ticket, handle); }
    void await_resume() const {}

private:
    AppleScriptQueue *m_queue;
    quint64 m_ticket;
};

void AppleScriptQueue::finishTurn()
{
    ++m_serving;
    // The next job resumes from the event loop, not inside the one ending.
    if (auto next = m_waiting.take(m_serving))
        QTimer::singleShot(0, this, [next] { next.resume(); });
}

QCoro::Task<ProcessResult> AppleScriptQueue::run(ProcessRequest request)
{
    const quint64 ticket = m_nextTicket++;
    co_await Turn(this, ticket);
    ProcessResult result;
    try {
        result = co_await m_runner.run(std::move(request));
    } catch (...) {
        // A failed job must give up its turn too, or the jobs behind it would wait for ever.
        finishTurn();
        throw;
    }
    finishTurn();
    co_return result;
}
