// Shell scripts, AppleScripts, Unix executables and their output files.
#include "ProcessManager.h"
#include "ShellManager.h"

#include <core/Log.h>
#include <core/system/SystemBridge.h>
#include <platform/AtomicFile.h>
#include <platform/BoundedOutput.h>
#include <platform/PrivateFolder.h>
#include <platform/UserDefaults.h>
#include <platform/Workspace.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts scripts and programs through the script bridge, a terminal or an in-app runner, then
// turns how they ended into log lines, a delta or a recorded failure. Work that might hang is
// started without being awaited: a small coroutine stores the outcome in a shared result and then
// marks a TaskHandle, while the caller waits on that handle with a time limit. In-app programs are
// also counted in m_runningUnixExeCount, and the last one to finish wakes the coroutine stored in
// m_unixExecContinuation. Their output can be written to a private file, which is remembered until
// one of the removal methods deletes it.
QCoro::Task<> runAppleScriptMarking(ScriptBridge *bridge, QString path, Settings::Seconds timeout,
                                    std::shared_ptr<ScriptBridge::ScriptResult> result, TaskHandle handle)
{
    *result = co_await bridge->runAppleScriptFile(path, timeout);
    // Marked after the assignment, because the waiter reads the result as soon as the handle is
    // finished.
    handle.markFinished();
}

// The runner and the result are held by value in this coroutine, so both stay alive when inAppRun
// gives up waiting and the program ends later.
QCoro::Task<> runInAppMarking(std::shared_ptr<InAppRunner> runner, LoginItem item, Settings::Seconds timeout,
                              std::shared_ptr<InAppRunner::Result> result, TaskHandle run)
{
    *result = co_await runner->run(item, timeout);
    run.markFinished();
}

QCoro::Task<> runInTerminalMeasured(ProcessManager *self, LoginItem item, QString args)
{
    // Read before the hand-off, so the delta covers the bridge call as well.
    const Clock::Duration start = self->clock()->now();
    co_await self->runInTerminal(item, args);
    self->recordTerminalDelta(item.id, start);
}

// Why a script that ran is no success; nothing when it is one.
std::optional<QString> scriptFailure(const ScriptBridge::ScriptResult &result)
{
    // Gives the short reason that goes into the run's record. The signal is looked at before the
    // exit status: with signal 9 and exit status 0 the script still counts as failed, and the
    // signal is what gets named.
    switch (result.outcome) {
    case ScriptBridge::ScriptResult::Outcome::Ran:
        if (result.signal != 0)
            return ShellManager::signalDescription(result.signal);
        if (result.exitStatus != 0)
            return ShellManager::exitDescription(result.exitStatus);
        return std::nullopt;
    case ScriptBridge::ScriptResult::Outcome::TimedOut:
        return QStringLiteral("timed out");
    case ScriptBridge::ScriptResult::Outcome::Failed:
        return result.errorDescription;
    }
    // Reached only by an outcome outside the three enumerators.
    return result.errorDescription;
}

// Writes to the log and nothing else; recording a failure is left to the caller. A script that ran
// and exited with 3 gives its output at Info, its stderr if there was some, and then an Error line
// with the reason.
void logScriptResult(const ScriptBridge::ScriptResult &result)
{
    switch (result.outcome) {
    case ScriptBridge::ScriptResult::Outcome::Ran:
        VLOG(Info, QStringLiteral("Output: ") + BoundedOutput::bounded(result.standardOutput));
        if (!result.standardError.isEmpty())
            VLOG(Default, QStringLiteral("stderr: ") + BoundedOutput::bounded(result.standardError));
        if (const std::optional<QString> why = scriptFailure(result))
            VLOG(Error, QStringLiteral("The script ended with ") + *why);
        break;
    case ScriptBridge::ScriptResult::Outcome::TimedOut:
        VLOG(Error, QStringLiteral("Command timed out!"));
        break;
    case ScriptBridge::ScriptResult::Outcome::Failed:
        VLOG(Error, QStringLiteral("Failed to execute command: ") + result.errorDescription);
        break;
    }
}

} // namespace

// The bridge comes from the caller and must not be null, as it is used unchecked. Each script that
// ends leaves either a failure or a delta, not both.
QCoro::Task<> ProcessManager::runShellScript(LoginItem item, ScriptBridge *bridge)
{
    const Clock::Duration start = m_clock->now();
    const ScriptBridge::ScriptResult result = co_await bridge->runScriptFile(item.path, timeOutForScript());
    logScriptResult(result);
    if (const std::optional<QString> why = scriptFailure(result))
        recordFailure(item.id, *why);
    else
        appendDelta(item.id, start);
}

// Unlike runShellScript this leaves no delta and no failure behind: the outcome is only logged.
QCoro::Task<> ProcessManager::runScript(LoginItem item)
{
    ScriptBridge *bridge = m_systemBridge;
    if (!bridge) {
        VLOG(Error, QStringLiteral("Cannot connect to systembridge!"));
        co_return;
    }
    logScriptResult(co_await bridge->runScriptFile(item.path, timeOutForScript()));
}

QCoro::Task<> ProcessManager::runAppleScript(LoginItem item)
{
    // Checked here although runAppleScriptGuarded checks too: that one returns a reason without
    // logging it, and this method does not look at the reason.
    if (!m_systemBridge) {
        VLOG(Error, QStringLiteral("Cannot connect to systembridge!"));
        co_return;
    }
    co_await runAppleScriptGuarded(item.path);
}

// Returns nothing on success and the reason otherwise. It records nothing itself, so a caller that
// needs the outcome in the run's record must add it, as runAppleScriptMeasured does.
QCoro::Task<std::optional<QString>> ProcessManager::runAppleScriptGuarded(QString path)
{
    ScriptBridge *bridge = m_systemBridge;
    if (!bridge)
        co_return SystemBridge::noAppleScript;
    // The bridge stops an AppleScript at its time-out; should it hang anyway,
    // the engine stops waiting a little later so the run still ends.
    TaskHandle handle;
    // Shared with the marking coroutine, which may still write to it after this method has given
    // up and returned.
    auto result = std::make_shared<ScriptBridge::ScriptResult>();
    // Not awaited on purpose: the coroutine starts at once and reports its end through the handle.
    // Awaiting it here would bring back the unlimited wait.
    runAppleScriptMarking(bridge, path, timeOutForScript(), result, handle);
    // The grace comes on top of the bridge's own time-out, so the bridge gets the first chance to
    // stop the script. With a time-out of 30 s and a grace of 5 s, waiting would end after 35 s.
    const Settings::Seconds limit = timeOutForScript() + kStopGrace;
    QList<TaskHandle> waitFor;
    waitFor.append(handle);
    if (!co_await waitForAll(waitFor, std::chrono::duration_cast<Clock::Duration>(limit))) {
        VLOG(Error, QStringLiteral("AppleScript ") + path + QStringLiteral(" did not end within ")
                        + decimalText(limit.count()) + QStringLiteral(" seconds; going on without it"));
        co_return QStringLiteral("timed out");
    }
    co_return scriptFailure(*result);
}

QCoro::Task<> ProcessManager::runAppleScriptMeasured(LoginItem item)
{
    const Clock::Duration start = m_clock->now();
    // Copied before the wait, so that afterwards the check reads a local and not a member of an
    // engine that may be gone.
    const CancelToken lifetime = m_lifetime;
    const std::optional<QString> why = co_await runAppleScriptGuarded(item.path);
    if (lifetime.isCancelled())
        co_return;
    if (why) {
        VLOG(Error, QStringLiteral("AppleScript ") + item.name + QStringLiteral(" failed: ") + *why);
        recordFailure(item.id, *why);
    } else {
        appendDelta(item.id, start);
    }
}

void ProcessManager::executeUnixCommand(const LoginItem &item)
{
    // An item without a stored entry runs in the app, just like one whose entry asks for it; only
    // an entry with runInApp off goes to the terminal.
    const std::optional<UnixExec> exec = m_records.unixExec(item.id);

    if (exec && !exec->runInApp) {
        const QString args = exec->args;
        // The item is captured by value, since the reference passed in need not outlive this call.
        track(spawn([this, item, args]() { return runInTerminalMeasured(this, item, args); }));
        return;
    }

    // Raised before the task is spawned, because unixExecFinished lowers it at the end of
    // inAppRun. The other way round, a quick program could take the count below zero.
    ++m_runningUnixExeCount;
    const CancelToken cancel;
    TaskHandle handle = spawn([this, item, cancel]() { return inAppRun(item, cancel); });
    track(handle);
}

QCoro::Task<> ProcessManager::inAppRun(LoginItem item, CancelToken cancel)
{
    m_userStartedUnixExecRunning.append(item.id);
    Q_EMIT userStartedUnixExecRunningChanged();

    // A cancelled run skips the work but not the bookkeeping below: its count was already raised
    // and its entry added.
    if (!cancel.isCancelled()) {
        const Settings::Seconds timeout = timeOutForScript();
        const Clock::Duration start = m_clock->now();
        std::shared_ptr<InAppRunner> runner = m_inAppRunnerFactory();
        auto result = std::make_shared<InAppRunner::Result>();
        TaskHandle run;
        runInAppMarking(runner, item, timeout, result, run);

        // The runner stops the process at its time-out (SIGTERM, then SIGKILL);
        // should even that not end it, the run is given up here so that the
        // login run can still reach its end.
        QList<TaskHandle> waitFor;
        waitFor.append(run);
        // When the wait runs out, the result is filled in by hand so that the code below takes its
        // failure branch.
        if (!co_await waitForAll(waitFor, std::chrono::duration_cast<Clock::Duration>(timeout + kStopGrace))) {
            result->ok = false;
            result->errorCode = 1;
            result->errorDescription = ShellManagerInAppRunner::timeoutMessage(timeout);
        }

        QString shown;
        if (result->ok) {
            VLOG(Info, QStringLiteral("Final Output Captured:\n") + BoundedOutput::bounded(result->output));
            shown = result->output;
            appendDelta(item.id, start);
        } else {
            // The log and the editor get this longer message with the hint about a terminal, while
            // the run's record gets the plain "timed out".
            QString message = result->errorDescription;
            if (result->errorCode == ShellManager::kTimeoutErrorCode)
                message += QStringLiteral(" - '") + item.name
                           + QStringLiteral("' may require interactive terminal (or increase timeout)");
            VLOG(Error, message);
            // What it printed tells why (its usage, an error).
            shown = result->output.isEmpty() ? message : result->output + QLatin1Char('\n') + message;
            recordFailure(item.id, result->errorCode == ShellManager::kTimeoutErrorCode ? QStringLiteral("timed out")
                                                                                         : result->errorDescription);
        }
        // No error pointer is passed: output that cannot be written is logged, but does not change
        // the outcome recorded above.
        if (showShellOutputInEditor())
            showShellOutput((shown.isEmpty() ? QStringLiteral("No output") : shown) + QLatin1Char('\n'));
    }

    // Called exactly once for each raise in executeUnixCommand, whether the program ran, failed or
    // was cancelled.
    unixExecFinished();
    // One entry per run: a second run of the same item keeps its own entry.
    m_userStartedUnixExecRunning.removeOne(item.id);
    Q_EMIT userStartedUnixExecRunningChanged();
}

// Arguments that are given win, even an empty string; the stored ones are used only when none were
// passed. Without a bridge it returns without a word.
QCoro::Task<> ProcessManager::runInTerminal(LoginItem item, std::optional<QString> arguments)
{
    QString args;
    if (arguments) {
        args = *arguments;
    } else {
        if (const std::optional<UnixExec> exec = m_records.unixExec(item.id))
            args = exec->args;
    }
    ScriptBridge *bridge = m_systemBridge;
    if (!bridge)
        co_return;
    co_await bridge->runInTerminal(item.path, args);
}

// True means that the file was written, even if no viewer could open it. The error text is set
// only when false is returned.
bool ProcessManager::showShellOutput(const QString &text, QString *error)
{
    // A script's output may hold secrets: only this user may read it.
    QString why;
    if (!PrivateFolder::ensure(m_shellOutputDirectory, &why, m_createShellOutputParents)) {
        VLOG(Error, QStringLiteral("Shell output not written: ") + why);
        if (error)
            *error = why;
        return false;
    }
    // The name must fit the pattern in isOurShellOutputFile, or neither removal would ever delete
    // the file. A fresh UUID keeps two runs from writing to the same one.
    const QString path = QDir(m_shellOutputDirectory)
                             .filePath(QStringLiteral("ShellOutput-") + uuidText(QUuid::createUuid())
                                       + QStringLiteral(".txt"));
    // Named before it exists, so the worker removing earlier files never
    // takes it for one of theirs.
    {
        // The lock is held for the insert alone, not during the slower file write.
        const QMutexLocker lock(&m_ownShellOutputs->mutex);
        m_ownShellOutputs->names.insert(QFileInfo(path).fileName());
    }
    const AtomicFile::Result written = AtomicFile::write(path, BoundedOutput::bounded(text).toUtf8(), AtomicFile::kPrivate);
    if (!written) {
        VLOG(Error, QStringLiteral("Shell output not written to %1: %2").arg(path, written.error));
        if (error)
            *error = written.error;
        return false;
    }
    // Kept until quit (or the next start): the viewer may read it late.
    m_shellOutputFiles.append(path);
    const OpenResult opened = m_workspace->openDocument(path);
    if (!opened.ok) {
        VLOG(Error, QStringLiteral("Open failed: ") + opened.error);
        Q_EMIT handOffFailed(tr("the output of a program"), path, opened.error);
    }
    return true;
}

// With two programs running, the first to end takes the count to 1 and wakes nobody; the second
// takes it to 0 and resumes the waiter.
void ProcessManager::unixExecFinished()
{
    --m_runningUnixExeCount;
    if (m_runningUnixExeCount == 0 && m_unixExecContinuation) {
        // Emptied before the resume, so the same handle cannot be resumed twice. The resume is
        // queued because inAppRun, which called this, still has to remove its entry and emit its
        // signal.
        const std::coroutine_handle<> continuation = std::exchange(m_unixExecContinuation, {});
        QMetaObject::invokeMethod(this, [continuation] { continuation.resume(); }, Qt::QueuedConnection);
    }
}

namespace {

// Only files this program names, owned by this user, regular (no links).
bool isOurShellOutputFile(const QFileInfo &info)
{
    // Never destroyed: a worker may still be checking names while the
    // process exits.
    static const auto *const pattern = new QRegularExpression(QStringLiteral(
        "^ShellOutput-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    if (!pattern->match(info.fileName()).hasMatch())
        return false;
    struct stat st;
    // A file that is already gone, or cannot be examined, counts as not ours and is left alone.
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

// Each path is checked again just before removal, as something else may have taken its place since
// it was written. The list is emptied even if a removal fails.
void ProcessManager::removeShellOutputFiles()
{
    for (const QString &path : std::as_const(m_shellOutputFiles)) {
        if (isOurShellOutputFile(QFileInfo(path)))
            QFile::remove(path);
    }
    m_shellOutputFiles.clear();
}

// Returns how many files were really deleted. The keep function gets the bare file name and is
// asked first; an empty one spares nothing.
int ProcessManager::removeStaleShellOutputFiles(const QString &directory, const std::function<bool(const QString &)> &keep)
{
    int removed = 0;
    // The wildcard is only a first sieve: "ShellOutput-notes.txt" passes it but fails the stricter
    // name check below. A missing directory gives an empty list and so 0.
    const QFileInfoList entries = QDir(directory).entryInfoList(
        {QStringLiteral("ShellOutput-*.txt")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (keep && keep(info.fileName()))
            continue;
        if (isOurShellOutputFile(info) && QFile::remove(info.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
