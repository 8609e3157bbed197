/*
 * Runs a login set and keeps what came of each start. processItems() looks the files up, waits for
 * the network if an item needs it, hands the items one by one to startByKind() and then waits for
 * the pending tasks up to a common deadline. The work runs as coroutines on the event loop, and a
 * TaskHandle tells when one has ended. Outcomes go through takeDelta() or recordFailure(), which
 * leave an item with a time or a failure but not both. Once the run's record is stored, only items
 * in m_awaiting can still change it. Cancelling m_lifetime cuts the engine's sleeps short at quit.
 */
#include "ProcessManager.h"

#include "GlobalCounter.h"
#include "VolumeManager.h"

#include <core/Log.h>
#include <core/system/SystemBridge.h>
#include <platform/ProcessRunner.h>
#include <platform/CredentialMask.h>
#include <platform/PrivateFolder.h>
#include <platform/UserDefaults.h>
#include <platform/Workspace.h>

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// TaskHandle

struct TaskHandle::State
{
    bool finished = false;
    CancelToken cancel;
    // Callbacks stay here until markFinished() takes them; one that is added after that runs at
    // once and is not stored.
    QList<std::function<void()>> onFinish;
};

// Copies of a handle share this state, so a copy captured in a callback can finish the task for
// everyone who holds the handle.
TaskHandle::TaskHandle()
    : m_state(std::make_shared<State>())
{
}

bool TaskHandle::isFinished() const
{
    return m_state->finished;
}

bool TaskHandle::isCancelled() const
{
    return m_state->cancel.isCancelled();
}

// Only raises the token. The task does not count as finished until its body has returned, so
// waitForAll() still waits for it.
void TaskHandle::cancel() const
{
    m_state->cancel.cancel();
}

CancelToken TaskHandle::cancelToken() const
{
    return m_state->cancel;
}

void TaskHandle::whenFinished(std::function<void()> fn) const
{
    if (m_state->finished)
        fn();
    else
        m_state->onFinish.append(std::move(fn));
}

void TaskHandle::markFinished() const
{
    if (m_state->finished)
        return;
    m_state->finished = true;
    // The list is taken out before the calls. A callback that registers another one finds the task
    // finished and runs it at once, so the list being walked never changes.
    const auto callbacks = std::exchange(m_state->onFinish, {});
    for (const auto &fn : callbacks)
        fn();
}

namespace {

// Resumes the awaiting coroutine from the event loop, after the work that is
// going on now: a new task of the engine starts when the current one yields.
struct YieldToEventLoop
{
    // The queued call belongs to this object: if it is destroyed first, the call is dropped and
    // the coroutine is not resumed.
    QObject *context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Both the body and the handle are taken by value, so that they live in the coroutine's frame. A
// lambda that is itself a coroutine reads its captures through the closure, which must therefore
// outlast its every suspension.
QCoro::Task<> runSpawned(QObject *context, std::function<QCoro::Task<>()> body, TaskHandle handle)
{
    co_await YieldToEventLoop{context};
    co_await body();
    handle.markFinished();
}

double millisecondsOf(Clock::Duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and published state

ProcessManager::ProcessManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_clock(dependencies.clock)
    , m_workspace(dependencies.workspace)
    , m_defaults(dependencies.defaults)
    , m_records(*dependencies.defaults)
    , m_counter(dependencies.counter)
    , m_volumes(dependencies.volumes)
    , m_processRunner(dependencies.processRunner)
    , m_inAppRunnerFactory(std::move(dependencies.inAppRunnerFactory))
    , m_ownFileLookup(dependencies.fileLookup ? nullptr : std::make_unique<WorkerFileLookup>())
    , m_fileLookup(dependencies.fileLookup ? dependencies.fileLookup : m_ownFileLookup.get())
    , m_shellOutputDirectory(dependencies.shellOutputDirectory.isEmpty() ? PrivateFolder::shellOutputFolder()
                                                                          : dependencies.shellOutputDirectory)
    , m_createShellOutputParents(dependencies.shellOutputDirectory.isEmpty())
{
    // The script bridge is not among these: without one, startByKind() records a failure for
    // Script and AppleScript items.
    Q_ASSERT(m_clock && m_workspace && m_defaults && m_counter && m_volumes && m_processRunner);
    // The service may outlive this engine: the handler checks that it still exists.
    m_volumes->setChangeHandler([self = QPointer<ProcessManager>(this)] {
        if (self)
            Q_EMIT self->volumesChanged();
    });
    if (!m_inAppRunnerFactory) {
        // Local copies let the factory hold the two services themselves and not this engine.
        ProcessRunner *runner = m_processRunner;
        UserDefaults *defaults = m_defaults;
        m_inAppRunnerFactory = [runner, defaults] { return std::make_unique<ShellManagerInAppRunner>(runner, defaults); };
    }
    VLOG(Info, QStringLiteral("Initializing ProcessManager"));
    // Output files of an earlier process (one that crashed before quitting),
    // and those earlier versions wrote, readable by all, to the shared
    // temporary folder. On a worker: the temporary folder may be huge or on a
    // slow disk, and the Login window must not wait for it. Files this
    // process writes meanwhile stay.
    FileWorkers::startOnPool(m_shellOutputDirectory, [directory = m_shellOutputDirectory, own = m_ownShellOutputs] {
        const auto ours = [&own](const QString &name) {
            const QMutexLocker lock(&own->mutex);
            return own->names.contains(name);
        };
        // When the output folder is the temporary folder itself, this sweep has covered both and
        // the second is left out.
        removeStaleShellOutputFiles(directory, ours);
        if (QDir(directory) != QDir(QDir::tempPath()))
            removeStaleShellOutputFiles(QDir::tempPath(), ours);
    });
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ProcessManager::removeShellOutputFiles);
    }
}

ProcessManager::~ProcessManager()
{
    m_lifetime.cancel();
    // Also connected to aboutToQuit; the call here serves an engine that is destroyed without that
    // signal.
    removeShellOutputFiles();
}

void ProcessManager::endPendingWork()
{
    // This token ends the sleeps of processItems() and delayedStart(). The tokens of the tracked
    // tasks are separate ones and are cancelled one by one below.
    m_lifetime.cancel();
    for (const TaskHandle &task : std::as_const(m_activeTasks))
        task.cancel();
}

void ProcessManager::stopAtQuit()
{
    m_processRunner->stopAll();
    if (!m_runSetId)
        return;
    // A copy of the keys, because recordFailure() takes each id out of m_awaiting while the loop
    // below runs.
    const QList<QUuid> awaited = m_awaiting.keys();
    if (!awaited.isEmpty())
        VLOG(Default, QStringLiteral("Quitting with %1 item(s) of the login run still running or to come: stopped")
                          .arg(awaited.size()));
    for (const QUuid &id : awaited)
        recordFailure(id, kStoppedAtQuit);
    // Outcomes the stopped programs report later are no news.
    storeRunRecords();
    // With m_awaiting empty and this flag set, takesOutcome() turns down later reports. Set before
    // the loop, it would make outcomeCame() write the whole record again for each failure.
    m_runStored = true;
}

void ProcessManager::setProcessState(ProcessState state)
{
    // Stored before the signal, so that listeners read the new state. The signal goes out on every
    // call, also for an unchanged state; LoginRun waits for Done to begin its final check.
    m_processState = state;
    Q_EMIT processStateChanged(state);
}

void ProcessManager::setProgressInfo(std::optional<ProgressInfo> info)
{
    m_progressInfo = info;
    Q_EMIT progressInfoChanged();
}

// ---------------------------------------------------------------------------
// Settings

double ProcessManager::loginSpeed() const
{
    return std::floor(Settings::value(*m_defaults, Settings::loginSpeed));
}

std::chrono::nanoseconds ProcessManager::pauseAfterItem() const
{
    // The speed is in items a second and serves as an integer divisor, so it must be at least 1. A
    // setting of 4.7 is floored to 4 and gives a pause of 250 ms.
    const auto speed = static_cast<quint64>(loginSpeed());
    return std::chrono::nanoseconds(static_cast<qint64>(1'000'000'000ULL / speed));
}

Settings::Seconds ProcessManager::maxWaiting() const
{
    return Settings::value(*m_defaults, Settings::maxWaitingTime);
}

Settings::Seconds ProcessManager::timeOutForScript() const
{
    return Settings::value(*m_defaults, Settings::timeOutForScript);
}

bool ProcessManager::showShellOutputInEditor() const
{
    return Settings::value(*m_defaults, Settings::showShellOutputInEditor);
}

double ProcessManager::sanitizedDelay(double delay)
{
    // NaN needs its own test: it compares false with everything, so std::min() below would hand it
    // back. Thus NaN and -5 both give 0, and infinity gives kMaxDelaySeconds.
    if (std::isnan(delay) || delay < 0)
        return 0;
    return std::min(delay, kMaxDelaySeconds);
}

// ---------------------------------------------------------------------------
// Tasks

TaskHandle ProcessManager::spawn(std::function<QCoro::Task<>()> body)
{
    TaskHandle handle;
    // The returned task may be dropped, as a QCoro coroutine starts at once and runs on without
    // it. It goes only as far as its first yield here, so the body has not begun when spawn()
    // returns.
    runSpawned(this, std::move(body), handle);
    return handle;
}

TaskHandle ProcessManager::track(TaskHandle handle)
{
    m_activeTasks.removeIf([](const TaskHandle &h) { return h.isCancelled(); });
    m_activeTasks.append(handle);
    return handle;
}

QCoro::Task<bool> ProcessManager::waitForAll(QList<TaskHandle> tasks, Clock::Duration limit)
{
    // Shared with the callbacks, which may still run after this wait has timed out and its frame
    // is gone.
    auto unfinished = std::make_shared<int>(0);
    for (const TaskHandle &task : tasks)
        *unfinished += task.isFinished() ? 0 : 1;
    if (*unfinished == 0)
        co_return true;
    // Used as a wake-up call: cancelling it ends the sleep below early. With three tasks of which
    // one has finished, the counter starts at 2 and the second callback cancels the token.
    CancelToken allDone;
    for (const TaskHandle &task : tasks) {
        // A finished task was not counted above, and whenFinished() would run its callback at once
        // and bring the counter down one too far.
        if (!task.isFinished()) {
            task.whenFinished([unfinished, allDone] {
                if (--*unfinished == 0)
                    allDone.cancel();
            });
        }
    }
    // The sleep returns false when it was cut short, which here means that all tasks are done. The
    // counter is looked at as well, for a last task that ends just as the time runs out.
    const bool timeElapsed = co_await m_clock->sleep(limit, allDone);
    co_return !timeElapsed || *unfinished == 0;
}

void ProcessManager::appendDelta(const QUuid &id, Clock::Duration from)
{
    takeDelta(id, millisecondsOf(m_clock->now() - from));
}

void ProcessManager::takeDelta(const QUuid &id, double milliseconds)
{
    // takesOutcome() removes the id from m_awaiting as it answers. Both early returns below are
    // reached only when nothing was removed, so outcomeCame() gets to announce every removal.
    bool awaited = false;
    if (!takesOutcome(id, &awaited))
        return;
    // A failure that showed first stands (a folder refused before its open
    // call returned); an awaited outcome replaces what an earlier attempt
    // left (a volume mounted by the final check).
    if (!awaited && failureOf(id))
        return;
    m_startFailures.removeIf([&id](const StartupFailure &failure) { return failure.id == id; });
    // One row an item: an earlier time of the same item goes.
    m_startupDeltas.removeIf([&id](const StartupDelta &delta) { return delta.id == id; });
    m_startupDeltas.append(StartupDelta{id, milliseconds});
    Q_EMIT outcomeChanged(id);
    outcomeCame(awaited);
}

// Answers and uses up the entry in one step: an awaited id is good for one outcome. After the
// record is stored, a second report is turned down unless awaitOutcome() has entered the id again.
bool ProcessManager::takesOutcome(const QUuid &id, bool *wasAwaited)
{
    *wasAwaited = m_awaiting.remove(id) > 0;
    // Once the run's record is written only what it awaits joins it; the
    // Editor's starts and the final check's relaunches are no outcome of it.
    return !m_runStored || *wasAwaited;
}

void ProcessManager::outcomeCame(bool wasAwaited)
{
    // A late outcome writes both lists again in full; before that, processItems() stores them once
    // at its end.
    if (m_runStored)
        storeRunRecords();
    if (wasAwaited)
        Q_EMIT pendingOutcomesChanged();
}

void ProcessManager::awaitOutcome(const QUuid &id, Clock::Duration due)
{
    // The due time is a point on m_clock, not a span. A second call for the same item replaces the
    // earlier time.
    m_awaiting.insert(id, due);
    Q_EMIT pendingOutcomesChanged();
}

std::optional<Clock::Duration> ProcessManager::pendingOutcomesDue() const
{
    // Stays empty when nothing is awaited. With items due at 10 and 40 seconds the answer is 40,
    // the time by which all of them should have reported.
    std::optional<Clock::Duration> latest;
    for (const Clock::Duration &due : m_awaiting) {
        if (!latest || due > *latest)
            latest = due;
    }
    return latest;
}

void ProcessManager::storeRunRecords()
{
    // Before the first run there is no set to file the lists under.
    if (!m_runSetId)
        return;
    m_records.setDurations(*m_runSetId, m_startupDeltas);
    // Apart from the durations, so that their stored form stays as it was.
    m_records.setFailures(*m_runSetId, m_startFailures);
}

std::optional<QString> ProcessManager::noteOf(const QUuid &itemId) const
{
    const auto found = m_notes.constFind(itemId);
    if (found == m_notes.constEnd())
        return std::nullopt;
    return *found;
}

void ProcessManager::setNote(const QUuid &id, const QString &note)
{
    // Notes stand apart from times and failures: an application that runs already or a volume that
    // is mounted already gets a note and no outcome.
    m_notes.insert(id, note);
    Q_EMIT outcomeChanged(id);
}

std::optional<QString> ProcessManager::failureOf(const QUuid &itemId) const
{
    for (const StartupFailure &failure : m_startFailures) {
        if (failure.id == itemId)
            return failure.reason;
    }
    return std::nullopt;
}

void ProcessManager::recordFailure(const QUuid &itemId, const QString &reason)
{
    // The desktop's messages are short; a runaway one is cut for the tile
    // and the stored record.
    constexpr qsizetype kMaxReason = 300;
    // Trimmed first, so that a reason made of blanks alone also gets the general text.
    QString text = reason.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Could not be started");
    // A reason of 450 characters keeps its first 299 and gets an ellipsis, 300 in all; one of
    // exactly 300 stays whole.
    if (text.size() > kMaxReason)
        text = text.left(kMaxReason - 1) + QChar(0x2026);
    bool awaited = false;
    if (!takesOutcome(itemId, &awaited))
        return;
    // A failed start has no time: a duration taken before the failure
    // showed (a folder's open call) goes.
    m_startupDeltas.removeIf([&itemId](const StartupDelta &delta) { return delta.id == itemId; });
    m_startFailures.removeIf([&itemId](const StartupFailure &failure) { return failure.id == itemId; });
    m_startFailures.append(StartupFailure{itemId, text});
    // The signals come after both lists are changed, so a listener that asks failureOf() already
    // finds this reason.
    Q_EMIT startFailed(itemId, text);
    Q_EMIT outcomeChanged(itemId);
    outcomeCame(awaited);
}

// ---------------------------------------------------------------------------
// The login run

QCoro::Task<> ProcessManager::processItems(LoginSet set, std::function<bool()> isConnected)
{
    // All of this is emptied before Busy is announced, so that a listener of that signal reads no
    // outcomes of an earlier run.
    m_startupDeltas.clear();
    m_startFailures.clear();
    m_notes.clear();
    m_mountAttempts.clear();
    m_refused.clear();
    m_pendingTasks.clear();
    m_startedOnce.clear();
    m_runSetId = set.id;
    m_runStored = false;
    if (!m_awaiting.isEmpty()) {
        m_awaiting.clear();
        Q_EMIT pendingOutcomesChanged();
    }
    setProcessState(ProcessState::Busy);

    QList<LoginItem> items;
    for (const LoginItem &item : std::as_const(set.loginItems)) {
        if (!item.skip)
            items.append(item);
    }
    // Skipped items do not count, so with four others each one adds 0.25 to the progress. With
    // none, the loop below does not run and nothing is divided by 0.
    const int n = int(items.size());

    // Only a connected path counts: a Wi-Fi interface that is up but not yet
    // routed would let network-only items start into nothing.
    const bool needsNetwork = std::any_of(items.cbegin(), items.cend(), [](const LoginItem &i) { return i.networkOnly; });
    if (needsNetwork && !isConnected()) {
        // At most 15 sleeps of 500 ms, 7.5 seconds in all, ended early by the first connected
        // answer. After the fifteenth, the path is asked once more by the line below the loop.
        int tries = 15;
        do {
            if (!co_await m_clock->sleep(500ms, m_lifetime))
                co_return; // quitting
            --tries;
            VLOG(Info, QStringLiteral("Network connection check - %1 tries left").arg(tries));
        } while (tries > 0 && !isConnected());
    }
    // Asked once for the whole run: a connection that comes or goes during the starts does not
    // change which items are skipped.
    const bool networkAvailable = isConnected();

    // The files are all asked about at once: items on a stalled share then
    // cost the run one deadline in all, not one each.
    std::vector<std::optional<FileAnswer>> asked(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (namesFile(items.at(i).kind) && !items.at(i).path.isEmpty())
            asked[i] = fileStatus(items.at(i).path);
    }

    GlobalCounter *counter = m_counter;
    // spawn() puts the start off until the run next yields. In a later run start() does nothing,
    // as the counter is counting already.
    track(spawn([counter]() -> QCoro::Task<> {
        counter->start();
        co_return;
    }));

    // The least time the final wait allows; raiseDeadline() moves it further out for delayed
    // items.
    m_lastDeadline = m_clock->now() + std::chrono::duration_cast<Clock::Duration>(maxWaiting());

    for (qsizetype i = 0; i < items.size(); ++i) {
        LoginItem item = items.at(i);
        const double delay = sanitizedDelay(item.delay);
        // NaN differs from every number, so it passes the first test and is logged, as is a delay
        // above the limit. A negative delay becomes 0 without a line.
        if (delay != item.delay && !(item.delay < 0)) {
            VLOG(Default, QStringLiteral("Delay of %1 is out of range; using %2 seconds")
                              .arg(item.name, decimalText(delay)));
        }
        item.delay = delay;
        QCoro::Task<std::optional<QString>> checking = whyNotUsable(item, std::exchange(asked[i], std::nullopt));
        const std::optional<QString> unusable = co_await checking;
        if (m_lifetime.isCancelled())
            co_return; // quitting while the file was looked up
        if (unusable) {
            // Not started, and shown so: a tile with its mark, counted, and
            // a row in the startup times.
            m_progress += 1.0 / n;
            ++m_currentCount;
            // Entered before addProcessInfo() sends its signals, so the item is already known as
            // refused when its tile appears.
            m_refused.insert(item.id);
            addProcessInfo(item, n);
            recordFailure(item.id, *unusable);
            continue;
        }
        if (!networkAvailable && item.networkOnly) {
            VLOG(Info, QStringLiteral("No network - skipped ") + item.name);
            continue;
        }
        m_progress += 1.0 / n;
        ++m_currentCount;
        addProcessInfo(item, n);
        // The next item waits only for what startByKind() itself awaits, such as an AppleScript
        // without a delay. Spawned and scheduled starts go on beside the loop.
        co_await startByKind(item);
        co_await m_clock->sleep(pauseAfterItem(), m_lifetime);
        if (m_lifetime.isCancelled())
            co_return; // quitting: the rest does not start
    }

    if (!m_pendingTasks.isEmpty()) {
        setProcessState(ProcessState::WaitingToFinish);
        // With the deadline at 30 seconds and the clock at 42 this gives 0, not -12. The answer of
        // waitForAll() is not used: past the deadline the run goes on with whatever has not
        // finished.
        const Clock::Duration remaining = std::max(m_lastDeadline - m_clock->now(), Clock::Duration::zero());
        co_await waitForAll(m_pendingTasks, remaining);
        if (m_lifetime.isCancelled())
            co_return; // quitting
    }

    if (m_hasShellScript && m_runningUnixExeCount > 0) {
        setProcessState(ProcessState::RunningScript);
        struct UnixWait
        {
            ProcessManager *manager;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const { manager->m_unixExecContinuation = handle; }
            void await_resume() const noexcept {}
        };
        // Leaves the run's own handle in m_unixExecContinuation and sleeps until that handle is
        // resumed. The wait has no limit of its own, so it is entered only while the count of
        // running programs is above 0.
        co_await UnixWait{this};
    }

    // Outcomes that come later (a script still running, a volume's next
    // try) are added to this record when they come.
    storeRunRecords();
    // Set before Done is announced, so that whatever the listeners start in answer to Done is
    // already kept out of the record.
    m_runStored = true;
    setProcessState(ProcessState::Done);
}

void ProcessManager::addProcessInfo(const LoginItem &item, int totalCount)
{
    const ProcessInfoContainer tile = ProcessInfoContainer::forItem(item);
    // Keeps the tiles in order of delay, with equal delays in order of arrival. A new delay of 5
    // among 0, 5 and 10 goes in at index 2, before the 10.
    const auto at = std::find_if(m_processInfoContainers.cbegin(), m_processInfoContainers.cend(),
                                 [&](const ProcessInfoContainer &t) { return t.loginItem.delay > item.delay; });
    m_processInfoContainers.insert(at - m_processInfoContainers.cbegin(), tile);
    Q_EMIT processInfoContainersChanged();
    // Clamped because repeated additions of 1.0 / n may round to slightly more than 1.
    setProgressInfo(ProgressInfo{std::clamp(m_progress, 0.0, 1.0), int(m_currentCount), totalCount});
}

void ProcessManager::raiseDeadline(double delay, Settings::Seconds margin)
{
    // The deadline only ever moves later. At 2 seconds, a delay of 10 with a margin of 1 sets it
    // to 13; an item that would need 8 then leaves it at 13.
    const Clock::Duration deadline =
        m_clock->now() + Clock::fromSeconds(delay) + std::chrono::duration_cast<Clock::Duration>(margin);
    if (deadline >= m_lastDeadline)
        m_lastDeadline = deadline;
}

TaskHandle ProcessManager::scheduleDelayed(const LoginItem &item, Settings::Seconds margin,
                                           std::function<QCoro::Task<>()> action)
{
    raiseDeadline(item.delay, margin);
    const double delay = item.delay;
    // Cut short at quit with the rest of the engine's waits.
    TaskHandle handle = spawn([this, delay, action]() { return delayedStart(delay, action, m_lifetime); });
    track(handle);
    // The handle is in two lists for two uses: m_activeTasks lets endPendingWork() cancel it, and
    // m_pendingTasks makes the run wait for it.
    m_pendingTasks.append(handle);
    return handle;
}

QCoro::Task<> ProcessManager::delayedStart(double delay, std::function<QCoro::Task<>()> start, CancelToken cancel)
{
    const bool elapsed = co_await m_clock->sleep(Clock::fromSeconds(sanitizedDelay(delay)), cancel);
    // A sleep cut short means quitting, so the action is never called. The task still counts as
    // finished, which releases those who wait for it.
    if (!elapsed)
        co_return;
    co_await start();
}

// Applications, links, folders and documents go three ways by delay. With maxWaiting() at 30
// seconds, a delay of 0 starts now, one of 10 sleeps in scheduleDelayed(), and one of 45 is handed
// to openWithShell() so that the run need not last that long. Volumes, scripts and Unix
// executables are scheduled however long their delay is.
QCoro::Task<> ProcessManager::startByKind(LoginItem item)
{
    const QString name = item.name;
    const QString delayText = decimalText(item.delay);
    switch (item.kind) {
    case LoginItemKind::Application: {
        if (isRunning(runningIdentifier(item))) {
            VLOG(Debug, name + QStringLiteral(" is already running"));
            setNote(item.id, tr("Already running"));
        } else if (Settings::Seconds(item.delay) > maxWaiting()) {
            openWithShell(item, false);
            VLOG(Info, name + QStringLiteral(" starts delayed via shell command"));
        } else if (item.delay > 0) {
            scheduleDelayed(item, Settings::Seconds(1), [this, item, delayText]() { return delayedLaunch(item, delayText); });
        } else {
            // Spawned so that a slow launch does not hold up the next item; as a pending task it
            // is still waited for at the end of the run.
            TaskHandle handle = spawn([this, item]() { return launchAtOnce(item); });
            track(handle);
            m_pendingTasks.append(handle);
        }
        break;
    }
    case LoginItemKind::Volume: {
        if (co_await isVolumeMounted(VolumeManager::volumeName(item))) {
            VLOG(Info, name + QStringLiteral(" is already mounted"));
            setNote(item.id, tr("Already mounted"));
        } else if (item.delay > 0) {
            awaitOutcome(item.id, m_clock->now() + Clock::fromSeconds(item.delay) + mountDue(3));
            scheduleDelayed(item, Settings::Seconds(1), [this, item, delayText]() -> QCoro::Task<> {
                // The task ends when this call returns, so the run's final wait does not cover the
                // mount itself. Its outcome is expected through m_awaiting.
                mountVolume(item, 3);
                VLOG(Info, QStringLiteral("Mounting volume ") + item.name + QStringLiteral(" after ") + delayText
                               + QStringLiteral(" seconds"));
                co_return;
            });
        } else {
            // Entered before the mount begins, so that an outcome that comes at once finds the
            // item awaited.
            awaitOutcome(item.id, m_clock->now() + mountDue(3));
            mountVolume(item, 3);
            VLOG(Info, QStringLiteral("Mounting volume ") + name);
        }
        break;
    }
    case LoginItemKind::Url: {
        // Strict parsing refuses a malformed address instead of correcting it. measuredUrlOpen()
        // parses the same way, so the address checked here is the one that opens.
        const QUrl url(item.path, QUrl::StrictMode);
        if (!url.isValid() || item.path.isEmpty()) {
            // Masked because an address can carry a log-in, and this text goes to the log.
            VLOG(Info, QStringLiteral("Invalid URL: ") + CredentialMask::masked(item.path));
            recordFailure(item.id, QStringLiteral("Not a valid web address"));
        } else if (const QString refusal = webLinkRefusal(item); !refusal.isEmpty()) {
            // Both refusals come before the delay is looked at, so the failure shows at once and
            // not when the link would have opened.
            recordFailure(item.id, refusal);
        } else if (Settings::Seconds(item.delay) > maxWaiting()) {
            openWithShell(item, true);
            VLOG(Info, QStringLiteral("URL ") + name + QStringLiteral(" opens delayed via shell command"));
        } else if (item.delay > 0) {
            scheduleDelayed(item, Settings::Seconds(1), [this, item]() -> QCoro::Task<> {
                measuredUrlOpen(item);
                co_return;
            });
        } else {
            measuredUrlOpen(item);
        }
        break;
    }
    case LoginItemKind::Folder: {
        if (Settings::Seconds(item.delay) > maxWaiting()) {
            openWithShell(item, true);
            VLOG(Info, QStringLiteral("Folder ") + name + QStringLiteral(" opens delayed via shell command"));
        } else if (item.delay > 0) {
            scheduleDelayed(item, Settings::Seconds(1), [this, item, delayText]() -> QCoro::Task<> {
                QList<TaskHandle> answered;
                // Collected so that this task stays unfinished until the file manager has
                // answered; the open call alone returns earlier.
                answered.append(measuredFolderOpen(item));
                const QString line = QStringLiteral("Opening folder ") + item.name + QStringLiteral(" after ")
                    + delayText + QStringLiteral(" seconds");
                VLOG(Info, line);
                // Bounded like the run's wait for every delayed start.
                co_await waitForAll(answered, std::chrono::duration_cast<Clock::Duration>(maxWaiting()));
            });
        } else {
            m_pendingTasks.append(measuredFolderOpen(item));
        }
        break;
    }
    case LoginItemKind::Script: {
        ScriptBridge *bridge = m_systemBridge;
        if (!bridge) {
            VLOG(Error, QStringLiteral("Cannot connect to systembridge!"));
            recordFailure(item.id, QStringLiteral("Scripts cannot be run"));
        } else if (item.delay > 0) {
            awaitOutcome(item.id, m_clock->now() + Clock::fromSeconds(item.delay) + scriptDue());
            // The margin is the script's whole time-out, so the run's deadline covers a script
            // that uses all of it: a delay of 10 and a time-out of 30 put it at least 40 seconds
            // ahead. A time-out below 1 second counts as 1.
            scheduleDelayed(item, std::max(timeOutForScript(), Settings::Seconds(1)), [this, item, delayText]() -> QCoro::Task<> {
                VLOG(Info, QStringLiteral("Running script ") + item.name + QStringLiteral(" after ") + delayText
                               + QStringLiteral(" seconds"));
                return runShellScript(item, m_systemBridge);
            });
        } else {
            // Not waited for: a script with no delay does not hold the run;
            // its outcome joins the run's record when it ends.
            awaitOutcome(item.id, m_clock->now() + scriptDue());
            spawn([this, item, bridge]() { return runShellScript(item, bridge); });
        }
        break;
    }
    case LoginItemKind::AppleScript: {
        if (!m_systemBridge) {
            VLOG(Error, QStringLiteral("Cannot connect to systembridge!"));
            recordFailure(item.id, SystemBridge::noAppleScript);
        } else if (item.delay > 0) {
            // Its outcome comes when it ends, at the latest at its time-out.
            awaitOutcome(item.id, m_clock->now() + Clock::fromSeconds(item.delay) + scriptDue());
            scheduleDelayed(item, std::max(timeOutForScript(), Settings::Seconds(1)),
                            [this, item, delayText]() { return delayedAppleScript(item, delayText); });
        } else {
            // Unlike a script without a delay, this one holds the run: the next item starts after
            // it has ended, so it needs no entry in m_awaiting.
            co_await runAppleScriptMeasured(item);
        }
        break;
    }
    case LoginItemKind::UnixExecutable: {
        // One of the two conditions for the wait at the end of processItems(); the other is a
        // program that is still running.
        m_hasShellScript = true;
        // Its outcome comes when it ends, at the latest at its time-out.
        awaitOutcome(item.id, m_clock->now() + Clock::fromSeconds(item.delay) + scriptDue());
        if (item.delay > 0) {
            // The task covers the start of the program only, so a margin of 1 second will do; its
            // end is waited for separately in processItems().
            scheduleDelayed(item, Settings::Seconds(1), [this, item, delayText]() -> QCoro::Task<> {
                VLOG(Info, QStringLiteral("Running ") + item.name + QStringLiteral(" after ") + delayText
                               + QStringLiteral(" seconds"));
                executeUnixCommand(item);
                co_return;
            });
        } else {
            executeUnixCommand(item);
        }
        break;
    }
    case LoginItemKind::Unknown:
        VLOG(Info, QStringLiteral("Try opening not implemented ") + name + QStringLiteral(" as document"));
        [[fallthrough]];
    case LoginItemKind::Document: {
        if (Settings::Seconds(item.delay) > maxWaiting()) {
            // whyNotUsable() has already refused what is no file to open.
            const CancelToken lifetime = m_lifetime;
            FileAnswer asking = fileStatus(item.path);
            const std::optional<FileStatus> status = co_await asking;
            // The destructor cancels this token. The local copy can be asked even when the engine
            // went away during the lookup, which the member could not.
            if (lifetime.isCancelled())
                co_return;
            // A lookup without an answer is treated like a missing file, and so is a special one.
            if (status && status->exists() && !status->isSpecial()) {
                openWithShell(item, true);
                VLOG(Info, QStringLiteral("Document ") + name + QStringLiteral(" opens delayed via shell command"));
            } else {
                VLOG(Error, name + QStringLiteral(" does NOT exist"));
                recordFailure(item.id, QStringLiteral("The file does not exist"));
            }
        } else if (item.delay > 0) {
            scheduleDelayed(item, Settings::Seconds(1), [this, item, delayText]() -> QCoro::Task<> {
                const OpenResult opened = co_await openDocument(item.path);
                if (!opened.ok)
                    recordFailure(item.id, opened.error);
                VLOG(Info, QStringLiteral("Opening document ") + item.name + QStringLiteral(" after ") + delayText
                               + QStringLiteral(" seconds"));
                co_return;
            });
        } else {
            // Awaited in place, so the next item starts only after the answer. Just a failure is
            // recorded here; a document that opens leaves no time.
            const OpenResult opened = co_await openDocument(item.path);
            if (!opened.ok)
                recordFailure(item.id, opened.error);
        }
        break;
    }
    }
}

// The item is a parameter by value, so it stays in this coroutine's frame during the launch,
// whatever becomes of the lambda that called it.
QCoro::Task<> ProcessManager::launchAtOnce(LoginItem item)
{
    if (co_await launchApplication(item, false))
        VLOG(Info, item.name + QStringLiteral(" started"));
    else
        VLOG(Error, item.name + QStringLiteral(" is NOT running"));
}

// Called once delayedStart() has slept through the delay; the text only tells the log how long
// that was.
QCoro::Task<> ProcessManager::delayedLaunch(LoginItem item, QString delayText)
{
    if (co_await launchApplication(item, false))
        VLOG(Info, item.name + QStringLiteral(" started after ") + delayText + QStringLiteral(" seconds"));
    else
        VLOG(Error, item.name + QStringLiteral(" is NOT running"));
}

QCoro::Task<> ProcessManager::delayedAppleScript(LoginItem item, QString delayText)
{
    VLOG(Info, QStringLiteral("Running AppleScript ") + item.name + QStringLiteral(" after ") + delayText
                   + QStringLiteral(" seconds"));
    // Awaited, so the scheduled task, and with it the run's final wait, lasts until the script is
    // done.
    co_await runAppleScriptMeasured(item);
}

void ProcessManager::measuredUrlOpen(const LoginItem &item)
{
    // Taken before the call, as openUrl() returns with its result: the recorded time is the length
    // of that call.
    const Clock::Duration start = m_clock->now();
    const OpenResult result = m_workspace->openUrl(QUrl(item.path, QUrl::StrictMode));
    if (result.ok) {
        appendDelta(item.id, start);
    } else {
        VLOG(Error, QStringLiteral("Open failed: ") + result.error);
        recordFailure(item.id, result.error);
    }
}

TaskHandle ProcessManager::measuredFolderOpen(const LoginItem &item)
{
    const Clock::Duration start = m_clock->now();
    // The answer comes later (the file manager is asked over the bus): the
    // run waits for it, so that a failure is known before the run ends.
    TaskHandle answered;
    // This handle has no body behind it, as nothing was spawned; the callback below finishes it.
    track(answered);
    const QUuid id = item.id;
    // The engine is held weakly because the answer may come after it is gone. The handle is a copy
    // with shared state and works without the engine.
    m_workspace->showFolder(item.path, [self = QPointer<ProcessManager>(this), id, answered](const OpenResult &result) {
        if (self && !result.ok) {
            VLOG(Error, QStringLiteral("Open failed: ") + result.error);
            self->recordFailure(id, result.error);
        }
        // Done for a failure and for a vanished engine as well; otherwise whoever waits for the
        // handle would sit out the full limit.
        answered.markFinished();
    });
    // The time covers the call, not the answer. If a failure came during the call, takeDelta()
    // lets it stand; if it comes later in the run, recordFailure() removes this time. Either way
    // only the failure is left.
    appendDelta(item.id, start);
    return answered;
}
