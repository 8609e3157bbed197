#include "LinuxProcessRunner.h"

#include "BoundedOutput.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <coroutine>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// Signals the whole group the child leads, so helpers it started stop too.
void signalGroup(qint64 pid, int sig)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), sig);
}

// signalGroup(), and the child itself while `process` holds it (its pid is
// not yet free for another): just after the fork it may not lead its group.
void signalChild(const QProcess *process, qint64 pid, int sig)
{
    signalGroup(pid, sig);
    if (pid > 0 && process && process->state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(pid), sig);
}

// Waits without blocking until the process has left the Starting state (or,
// with `untilFinished`, has ended), or the time-out passes. Resumes from the
// event loop, never inside one of the process's signals, so the caller may
// delete the process afterwards. Yields whether the wait was met.
class ProcessStateWait
{
public:
    ProcessStateWait(QProcess &process, bool untilFinished, std::optional<std::chrono::milliseconds> timeout)
        : m_process(&process)
        , m_untilFinished(untilFinished)
        , m_timeout(timeout)
    {
    }

    bool await_ready() const { return met(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = std::make_shared<State>();
        state->handle = handle;
        auto finish = [state, process = m_process] {
            if (state->resumed)
                return;
            state->resumed = true;
            QObject::disconnect(state->connection);
            if (state->timer)
                state->timer->stop();
            QTimer::singleShot(0, process, [state] {
                state->timer.reset();
                state->handle.resume();
            });
        };
        state->connection = QObject::connect(m_process, &QProcess::stateChanged, m_process, [this, finish] {
            if (met())
                finish();
        });
        if (m_timeout) {
            state->timer = std::make_unique<QTimer>();
            state->timer->setSingleShot(true);
            QObject::connect(state->timer.get(), &QTimer::timeout, m_process, finish);
            state->timer->start(*m_timeout);
        }
    }

    bool await_resume() const { return met(); }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        bool resumed = false;
        QMetaObject::Connection connection;
        std::unique_ptr<QTimer> timer;
    };

    bool met() const
    {
        return m_untilFinished ? m_process->state() == QProcess::NotRunning
                               : m_process->state() != QProcess::Starting;
    }

    QProcess *m_process;
    bool m_untilFinished;
    std::optional<std::chrono::milliseconds> m_timeout;
};

} // namespace

QCoro::Task<ProcessResult> LinuxProcessRunner::run(ProcessRequest request)
{
    ProcessResult result;
    // Deleted later: the coroutine may resume from inside one of its signals.
    struct LaterDeleter
    {
        void operator()(QProcess *p) const { p->deleteLater(); }
    };
    std::unique_ptr<QProcess, LaterDeleter> process(new QProcess);
    process->setProcessChannelMode(request.mergeOutput ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (request.environment)
        process->setProcessEnvironment(*request.environment);
    // A group of its own: a time-out can then stop the child and everything it
    // spawned with one signal, and terminal signals meant for us miss it.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    // Output is taken from QProcess as it arrives and kept within a bound, so
    // an endless writer costs a fixed amount of memory.
    auto output = std::make_shared<BoundedOutput>();
    auto errors = std::make_shared<BoundedOutput>();
    QProcess *const raw = process.get();
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw,
                     [raw, output] { output->append(raw->readAllStandardOutput()); });
    QObject::connect(raw, &QProcess::readyReadStandardError, raw,
                     [raw, errors] { errors->append(raw->readAllStandardError()); });

    process->start(request.program, request.arguments);
    // Known to stopAll() from the fork on: a quit that comes before the start
    // is told through the event loop still stops it.
    bool stoppedAtQuit = false;
    std::shared_ptr<QList<Running>> running = m_running;
    const qint64 forked = process->processId();
    if (forked > 0)
        running->append(Running{raw, forked, request.killGrace, &stoppedAtQuit});
    const auto leaveList = qScopeGuard([running, raw] {
        running->removeIf([raw](const Running &entry) { return entry.process == raw || !entry.process; });
    });
    co_await ProcessStateWait(*process, false, std::nullopt);
    if (process->state() != QProcess::Running && !stoppedAtQuit) {
        result.outcome = ProcessOutcome::FailedToStart;
        result.errorString = process->errorString();
        co_return result;
    }
    result.pid = forked;
    if (!request.standardInput.isEmpty())
        process->write(request.standardInput);
    process->closeWriteChannel();

    // QProcess reads both pipes into its buffers as data arrives, so a chatty
    // child never blocks on a full pipe, and it reports the exit when the
    // child dies even if a grandchild still holds a pipe open.
    bool finished = co_await ProcessStateWait(*process, true, request.timeout);
    bool timedOut = false;
    if (!finished) {
        timedOut = true;
        signalGroup(result.pid, SIGTERM);
        finished = co_await ProcessStateWait(*process, true, request.killGrace);
        if (!finished) {
            signalGroup(result.pid, SIGKILL);
            co_await ProcessStateWait(*process, true, std::nullopt);
        }
    }

    output->append(process->readAllStandardOutput());
    result.standardOutput = output->bytes();
    if (!request.mergeOutput) {
        errors->append(process->readAllStandardError());
        result.standardError = errors->bytes();
    }
    if (timedOut || stoppedAtQuit) {
        result.outcome = ProcessOutcome::TimedOut;
    } else if (process->exitStatus() == QProcess::CrashExit) {
        result.outcome = ProcessOutcome::Crashed;
        result.exitCode = process->exitCode(); // QProcess gives the signal here
        result.errorString = process->errorString();
    } else {
        result.outcome = ProcessOutcome::Exited;
        result.exitCode = process->exitCode();
    }
    co_return result;
}

void LinuxProcessRunner::stopAll()
{
    const QList<Running> running = *m_running;
    if (running.isEmpty())
        return;
    // All at once, then each is waited for within the longest grace: the
    // quit takes one grace, not one per program.
    std::chrono::milliseconds grace{0};
    for (const Running &entry : running) {
        if (!entry.process || entry.process->state() == QProcess::NotRunning)
            continue;
        *entry.stoppedAtQuit = true;
        signalChild(entry.process, entry.pid, SIGTERM);
        grace = std::max(grace, entry.killGrace);
    }
    QElapsedTimer waited;
    waited.start();
    for (const Running &entry : running) {
        if (!entry.process)
            continue;
        const qint64 left = std::max<qint64>(grace.count() - waited.elapsed(), 0);
        if (entry.process->state() != QProcess::NotRunning && !entry.process->waitForFinished(int(left))) {
            signalChild(entry.process, entry.pid, SIGKILL);
            if (entry.process)
                entry.process->waitForFinished(int(kAfterKill.count()));
        }
        // What is left of the group (a helper that ignored SIGTERM) goes too.
        signalGroup(entry.pid, SIGKILL);
    }
}
