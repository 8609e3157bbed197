#pragma once

#include "RunServices.h"
#include "RunState.h"

#include <core/ItemRecords.h>
#include <core/LoginModel.h>
#include <core/Settings.h>
#include <platform/Clock.h>
#include <platform/FileWorkers.h>
#include <platform/Workspace.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class GlobalCounter;
class NetworkMonitor;
class ProcessRunner;
class SystemBridge;
class UserDefaults;
class Workspace;

// Handle of a task the engine started: whether it has finished, and a way to
// hear when it does. Copies refer to the same task.
class TaskHandle
{
public:
    TaskHandle();
    bool isFinished() const;
    bool isCancelled() const;
    void cancel() const; // marks it; the task itself decides what that means
    CancelToken cancelToken() const;
    // Called once when the task finishes (at once when it already has).
    void whenFinished(std::function<void()> fn) const;
    void markFinished() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The run engine: starts the items of a Login Set at login, one after the
// other at the configured pace, and offers single-item operations to the
// Editor. One instance per process, used on the GUI thread only. Every wait
// goes through the injected Clock.
class ProcessManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProcessState processState READ processState NOTIFY processStateChanged)
    Q_PROPERTY(QList<ProcessInfoContainer> processInfoContainers READ processInfoContainers NOTIFY
                   processInfoContainersChanged)
    Q_PROPERTY(QList<QUuid> userStartedUnixExecRunning READ userStartedUnixExecRunning NOTIFY
                   userStartedUnixExecRunningChanged)

public:
    // The bound that keeps an item's delay from stalling a run. (The stored
    // settings the run reads, at every use, are declared in core/Settings.h.)
    static constexpr double kMaxDelaySeconds = 3600;
    // Extra time an AppleScript or an in-app run gets after its time-out to be
    // stopped before the engine stops waiting for it.
    static constexpr std::chrono::seconds kStopGrace{3};
    // How long the server gets for one mount attempt (a person typing a
    // password is not counted), and the pause before the next one.
    static constexpr std::chrono::seconds kMountTimeout{5};
    static constexpr std::chrono::seconds kMountPause{1};

    struct Dependencies
    {
        // All required: the maker names each one.
        Clock *clock = nullptr;
        Workspace *workspace = nullptr;
        UserDefaults *defaults = nullptr;
        GlobalCounter *counter = nullptr;
        VolumeService *volumes = nullptr;
        ProcessRunner *processRunner = nullptr; // for in-app runs and script files
        std::function<std::unique_ptr<InAppRunner>()> inAppRunnerFactory; // default: over processRunner
        FileLookup *fileLookup = nullptr; // default: a WorkerFileLookup of its own
        QString shellOutputDirectory;      // made private (0700); default: PrivateFolder::shellOutputFolder()
    };

    explicit ProcessManager(Dependencies dependencies, QObject *parent = nullptr);
    ~ProcessManager() override;

    // --- Published state ---
    ProcessState processState() const { return m_processState; }
    std::optional<ProgressInfo> progressInfo() const { return m_progressInfo; }
    void setProgressInfo(std::optional<ProgressInfo> info);
    QList<ProcessInfoContainer> processInfoContainers() const { return m_processInfoContainers; }
    QList<QUuid> userStartedUnixExecRunning() const { return m_userStartedUnixExecRunning; }

    // --- Settings, brought into range ---
    double loginSpeed() const;          // whole number >= 1
    std::chrono::nanoseconds pauseAfterItem() const;
    Settings::Seconds maxWaiting() const;
    Settings::Seconds timeOutForScript() const;
    bool showShellOutputInEditor() const;
    // An item's delay: NaN and negatives are 0, the rest at most kMaxDelaySeconds.
    static double sanitizedDelay(double delay);

    // --- Fields other parts read or set ---
    ScriptBridge *systemBridge() const { return m_systemBridge; }
    void setSystemBridge(ScriptBridge *bridge) { m_systemBridge = bridge; }
    // Hands over the application's SystemBridge (the launcher does this);
    // script files then run through this engine's process runner.
    void useSystemBridge(SystemBridge *bridge);
    QList<StartupDelta> startupDeltas() const { return m_startupDeltas; }
    // The starts of this run that failed, in the order they failed; an item
    // that failed records no duration.
    QList<StartupFailure> startFailures() const { return m_startFailures; }
    std::optional<QString> failureOf(const QUuid &itemId) const;
    // Records that the item could not be started (logged by the caller).
    void recordFailure(const QUuid &itemId, const QString &reason);
    // What a tile says of an item the run found needing no start ("Already
    // running"); nothing for the others.
    std::optional<QString> noteOf(const QUuid &itemId) const;

    // --- Outcomes that come after the run's end ---
    // The items of the last run whose outcome (a time or a failure) is
    // still to come: scripts and executables still running, volumes whose
    // mount attempts go on. Each is bounded by its own limit (the script
    // time-out, the volume's tries); the outcome is stored when it comes.
    bool hasPendingOutcomes() const { return !m_awaiting.isEmpty(); }
    QList<QUuid> pendingOutcomes() const { return m_awaiting.keys(); }
    // When the last of them is due at the latest, on the clock.
    std::optional<Clock::Duration> pendingOutcomesDue() const;
    qint64 runningUnixExeCount() const { return m_runningUnixExeCount; }
    bool hasShellScript() const { return m_hasShellScript; }
    Clock *clock() const { return m_clock; }
    QList<TaskHandle> activeTasks() const { return m_activeTasks; }
    QStringList shellOutputFiles() const { return m_shellOutputFiles; }

    // --- The login run ---
    // Starts the items of `set`; returns once processState is done. Never fails.
    QCoro::Task<> processItems(LoginSet set, NetworkMonitor *networkMonitor);
    // The same with the network state read through `isConnected`.
    QCoro::Task<> processItems(LoginSet set, std::function<bool()> isConnected);
    // At quit: every wait of the engine is cut short and nothing more
    // starts; a run under way ends where it is (the clock's
    // resumeCutShortSleeps() then ends what waited).
    void endPendingWork();
    // At a quit, before what is due is saved: the run's scripts and
    // executables still running are stopped as their time-out would stop
    // them, each item whose outcome was still to come is recorded as
    // stopped at quit, and what the run learned so far is stored.
    void stopAtQuit();
    static inline const QString kStoppedAtQuit = QStringLiteral("stopped at quit");
    void addProcessInfo(const LoginItem &item, int totalCount);

    // --- Editor actions and the final check ---
    QCoro::Task<> activate(QList<LoginItem> items);
    QCoro::Task<> stop(QList<LoginItem> items);
    // Starts the run's applications that do not run and mounts its volumes
    // that are not mounted, in two passes at most; an application still not
    // running after the second start fails ("not running after launch").
    QCoro::Task<> checkRunning();

    // --- Starts of single items ---
    using FileAnswer = QCoro::Task<std::optional<FileStatus>>;
    // Whether the run may start the item's file: it exists (applications,
    // folders, scripts) and is no FIFO, device or socket. It is looked up
    // off this thread; without an answer within fileDeadline() the item is
    // skipped (logged), so a stalled share never holds up the run. `asked`:
    // a look-up already under way for it.
    QCoro::Task<bool> itemExists(LoginItem item, std::optional<FileAnswer> asked = std::nullopt);
    // The same, with why the run may not start it ("file not found"), or
    // nothing when it may.
    QCoro::Task<std::optional<QString>> whyNotUsable(LoginItem item, std::optional<FileAnswer> asked = std::nullopt);
    // Kinds whose path names a file the run opens or starts.
    static bool namesFile(LoginItemKind kind);
    // What `path` is, through the file look-up, within fileDeadline() from
    // now; nothing when no answer came in time.
    FileAnswer fileStatus(const QString &path);
    std::chrono::milliseconds fileDeadline() const { return m_fileDeadline; }
    void setFileDeadline(std::chrono::milliseconds deadline) { m_fileDeadline = deadline; }
    bool isRunning(const QString &bundleIdentifier) const;
    // The identifier an application item is known by while running: its
    // bundle identifier, else the desktop file ID of its entry.
    static QString runningIdentifier(const LoginItem &item);
    QCoro::Task<bool> launchApplication(LoginItem item, bool activates);
    // Hands the item and its delay (whole seconds) to a detached start.
    void openWithShell(const LoginItem &item, bool activates);
    bool launchViaShell(const LoginItem &item, bool activates, qint64 delay, bool immediate, QString *error);
    void openURL(const LoginItem &item);
    // Why a web link must not start (logged), or nothing: only http and https
    // addresses are handed to the desktop. An older sets file may hold
    // another scheme (file:, javascript:, a custom handler's), which imports
    // and drops refuse.
    static QString webLinkRefusal(const LoginItem &item);
    // Opens the document with its default handler; the outcome says whether
    // it could (a missing file or one that did not answer is a failure).
    QCoro::Task<OpenResult> openDocument(QString path);
    QCoro::Task<> delayedStart(double delay, std::function<QCoro::Task<>()> start, CancelToken cancel = {});
    TaskHandle track(TaskHandle handle);

    // --- Scripts and executables ---
    QCoro::Task<> runShellScript(LoginItem item, ScriptBridge *bridge);
    QCoro::Task<> runScript(LoginItem item);
    QCoro::Task<> runAppleScript(LoginItem item);
    void executeUnixCommand(const LoginItem &item);
    QCoro::Task<> runInTerminal(LoginItem item, std::optional<QString> arguments);
    // Writes the text to a new "ShellOutput-<UUID>.txt" and opens it; false
    // (with `error`) when it cannot be written. The file stays until quit.
    bool showShellOutput(const QString &text, QString *error = nullptr);
    void unixExecFinished();
    // The duration of a Terminal hand-over that began at `start`.
    void recordTerminalDelta(const QUuid &id, Clock::Duration start) { appendDelta(id, start); }
    // Removes the shell-output files of this process; called at quit.
    void removeShellOutputFiles();
    // Removes shell-output files that an earlier process left behind, but
    // none whose file name `keep` holds.
    static int removeStaleShellOutputFiles(const QString &directory,
                                           const std::function<bool(const QString &)> &keep = {});

    // --- Volumes ---
    void mountVolume(const LoginItem &item, int xtraTries);
    QCoro::Task<> doMountVolume(LoginItem item, Clock::Duration start, int xtraTries);
    QCoro::Task<bool> retryMount(LoginItem item, Clock::Duration start, int xtraTries);
    QCoro::Task<bool> isVolumeMounted(QString volumeName);
    // Whether the item's mount attempts (or the pauses between them) are under way.
    bool isMounting(const QUuid &itemId) const;

    // Starts `body` as a task of the engine (it begins once the current work
    // yields to the event loop) and returns its handle.
    TaskHandle spawn(std::function<QCoro::Task<>()> body);

Q_SIGNALS:
    void processStateChanged(ProcessState state);
    void progressInfoChanged();
    void processInfoContainersChanged();
    void userStartedUnixExecRunningChanged();
    // A volume may have been mounted or unmounted (by anyone).
    void volumesChanged();
    // A start of the run failed: the tile shows it.
    void startFailed(const QUuid &itemId, const QString &reason);
    // The item's outcome (a time, a failure or a note) was recorded or changed.
    void outcomeChanged(const QUuid &itemId);
    // An item's outcome became awaited, came, or got a new bound.
    void pendingOutcomesChanged();
    // Something the user asked for could not be handed to the desktop
    // (no browser, no text editor): `what` names it for the user, `target`
    // is the link or path, `reason` the desktop's answer.
    void handOffFailed(const QString &what, const QString &target, const QString &reason);

private:
    // The login run starts the engine and ends a run without a set; the
    // engine's own steps set the rest.
    friend class LoginRun;
    // Tests of the views stand in for a run.
    friend struct ProcessStateForTests;
    void setProcessState(ProcessState state);

    void appendDelta(const QUuid &id, Clock::Duration from);
    // The item's time, as its one outcome of the run.
    void takeDelta(const QUuid &id, double milliseconds);
    // The item's outcome will come later, by `due` at the latest.
    void awaitOutcome(const QUuid &id, Clock::Duration due);
    // Whether an outcome for the item belongs to the run's record: during
    // the run, or later while the run awaits it. Takes it off the awaited.
    bool takesOutcome(const QUuid &id, bool *wasAwaited);
    // After the run's end: the record is written again with what came.
    void outcomeCame(bool wasAwaited);
    void storeRunRecords();
    void setNote(const QUuid &id, const QString &note);
    // The latest a chain of mount attempts with `xtraTries` retries ends,
    // and a script or executable, from their start.
    Clock::Duration mountDue(int xtraTries) const;
    Clock::Duration scriptDue() const;
    void raiseDeadline(double delay, Settings::Seconds margin);
    void startItem(const LoginItem &item, int totalCount, std::function<void()> done);
    TaskHandle scheduleDelayed(const LoginItem &item, Settings::Seconds margin, std::function<QCoro::Task<>()> action);
    QCoro::Task<> startByKind(LoginItem item);
    QCoro::Task<> launchAtOnce(LoginItem item);
    QCoro::Task<> delayedLaunch(LoginItem item, QString delayText);
    QCoro::Task<> delayedAppleScript(LoginItem item, QString delayText);
    QCoro::Task<> hideTask(LaunchedApplication app, CancelToken cancel);
    QCoro::Task<> inAppRun(LoginItem item, CancelToken cancel);
    // Why the AppleScript at `path` failed ("timed out", "exit status 1",
    // "AppleScript is not available"); nothing when it ran to a good end.
    QCoro::Task<std::optional<QString>> runAppleScriptGuarded(QString path);
    // The final check's last restarts: an application still not running
    // failed, whatever time its first launch took.
    void failStillNotRunning(const QList<LoginItem> &restarted);
    // Its outcome joins the run: a time, or the failure with its reason.
    QCoro::Task<> runAppleScriptMeasured(LoginItem item);
    QCoro::Task<bool> waitForAll(QList<TaskHandle> tasks, Clock::Duration limit);
    // Its handle finishes when the desktop has answered.
    TaskHandle measuredFolderOpen(const LoginItem &item);
    void measuredUrlOpen(const LoginItem &item);
    void openDocumentInRun(const LoginItem &item);
    void recordDelta(const LoginItem &item, Clock::Duration start, int xtraTries);

    Clock *m_clock;
    Workspace *m_workspace;
    UserDefaults *m_defaults;
    ItemRecords m_records; // over m_defaults: the items' options, the sets' last runs
    GlobalCounter *m_counter;
    VolumeService *m_volumes;
    ProcessRunner *m_processRunner;
    std::function<std::unique_ptr<InAppRunner>()> m_inAppRunnerFactory;
    std::unique_ptr<FileLookup> m_ownFileLookup; // when none was given
    FileLookup *m_fileLookup;
    QString m_shellOutputDirectory;
    bool m_createShellOutputParents = false; // only for the default folder

    ProcessState m_processState = ProcessState::Idle;
    std::optional<ProgressInfo> m_progressInfo;
    QList<ProcessInfoContainer> m_processInfoContainers;
    QList<QUuid> m_userStartedUnixExecRunning;

    bool m_hasShellScript = false;
    QList<TaskHandle> m_pendingTasks;
    double m_progress = 0;
    qint64 m_currentCount = 0;
    QPointer<QObject> m_bridgeGuard;
    ScriptBridge *m_systemBridge = nullptr;
    std::unique_ptr<ScriptBridge> m_ownedBridge;
    QList<StartupDelta> m_startupDeltas;
    QList<StartupFailure> m_startFailures;
    QHash<QUuid, QString> m_notes;
    QHash<QUuid, Clock::Duration> m_awaiting; // item -> due
    std::optional<QUuid> m_runSetId; // the set whose record the last run writes
    bool m_runStored = false;        // the run's record has been written
    QHash<QUuid, int> m_mountAttempts; // attempts of each item's chain so far
    // Items of the run whose file could not be used (missing, a FIFO, on a
    // share that did not answer): their tile shows why; nothing retries them.
    QSet<QUuid> m_refused;
    qint64 m_runningUnixExeCount = 0;
    std::coroutine_handle<> m_unixExecContinuation;
    QList<TaskHandle> m_activeTasks;
    Clock::Duration m_lastDeadline{};
    QStringList m_shellOutputFiles;
    // The names of m_shellOutputFiles, read by the worker that removes the
    // files of earlier processes meanwhile.
    struct OwnShellOutputs
    {
        QMutex mutex;
        QSet<QString> names;
    };
    std::shared_ptr<OwnShellOutputs> m_ownShellOutputs = std::make_shared<OwnShellOutputs>();
    // Application items without any identifier we launched: they cannot be
    // looked for, so they are launched once and not again.
    QSet<QUuid> m_launchedUnidentified;
    // Items that start from a copy of an autostart entry and were started:
    // like the session, the final check never starts them a second time.
    QSet<QUuid> m_startedOnce;
    // Volume items whose chain of mount attempts runs.
    QSet<QUuid> m_mounting;
    CancelToken m_lifetime; // cancelled at quit and when the object goes away
    std::chrono::milliseconds m_fileDeadline = FileWorkers::answerDeadline;
};
