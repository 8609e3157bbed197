#pragma once

#include "AppScopes.h"
#include "BusNames.h"
#include "DesktopApps.h"
#include "ProcScanner.h"
#include "Workspace.h"

#include <QHash>

// The desktop as GIO, /proc, X11 and D-Bus show it: desktop entries are
// launched through GIO, running applications are the user's own processes
// of this graphical session whose executable is the entry's program (plus
// the processes we launched ourselves, and the owner of the bus name of an
// application started through the session bus), hiding iconifies X11
// windows, and files, links and folders open with the user's default
// handlers.
class LinuxWorkspace : public Workspace
{
public:
    // Every application, document handler and detached start launched goes
    // into a scope of its own made by `scopes`, when scopes can be made
    // there; without `scopes` they stay in ours.
    // An application whose entry says DBusActivatable=true runs while
    // `busNames` finds its bus name owned: its launch hands over to a
    // service the bus starts, which is no process of the launch and often
    // runs another program than the entry's. Without `busNames` it is
    // looked for by its program alone.
    explicit LinuxWorkspace(QString procRoot = QStringLiteral("/proc"), AppScopes *scopes = nullptr,
                            BusNames *busNames = nullptr);

    LaunchResult launchApplication(const QString &desktopEntryPath,
                                   const QString &bundleIdentifier = {}) override;
    QList<RunningApplication> runningApplications() override;
    QList<RunningApplication> runningInstances(const QString &bundleIdentifier) override;
    std::optional<QList<quint64>> windowsOnScreen() override;
    bool hideApplication(const LaunchedApplication &launch, QString *error = nullptr) override;
    bool terminateApplication(const RunningApplication &app) override;
    bool forceTerminateApplication(const RunningApplication &app) override;
    OpenResult openUrl(const QUrl &url) override;
    OpenResult openDocument(const QString &path) override;
    void showFolder(const QString &path, OpenCallback done = {}) override;
    // org.freedesktop.FileManager1 ShowItems; without a file manager on the
    // bus, the folder's default handler opens the folder it is in.
    void showItem(const QString &path, OpenCallback done = {}) override;
    bool startDetached(const DetachedStart &start, QString *error = nullptr) override;

    // The argv list of a detached start (program first), or empty with
    // `error` set when the start is refused. Spawns nothing.
    static QStringList detachedCommand(const DetachedStart &start, QString *error = nullptr);
    // Opens a file or folder with its default handler (no D-Bus); the
    // handler goes into a scope of its own when `scopes` can make one.
    static OpenResult openWithDefaultHandler(const QString &path, AppScopes *scopes = nullptr);
    // What the windows of an application may carry as WM_CLASS: its entry's
    // StartupWMClass and its desktop id.
    static QStringList windowClassesOf(const QString &bundleIdentifier);

private:
    // Asks the session's file manager (org.freedesktop.FileManager1 `method`)
    // to show `target`; without one, `folder` opens with its default handler.
    static void askFileManager(const QString &method, const QString &target, const QString &folder, AppScopes *scopes,
                               const OpenCallback &finish);
    struct Launched
    {
        QString bundleIdentifier;
        quint64 startTicks = 0;
    };

    void forgetEndedLaunches(const QList<ProcProcess> &processes);
    bool launchedAs(const ProcProcess &process, const QString &bundleIdentifier) const;
    // Whether a process found by its program belongs to this graphical
    // session: another session of the same user has instances of its own.
    bool inThisSession(const ProcProcess &process) const;
    bool signalApplication(const RunningApplication &app, int signalNumber);

    const QHash<QString, DesktopProgram> &installedPrograms();
    // Adds to `result` (kept in pid order) an instance for every ID of
    // `idsByBusName` whose bus name has an owner: the owner's process, or
    // pid 0 when it is none of the user's own and the ID has no instance
    // yet.
    void addBusOwners(QList<RunningApplication> &result, const QHash<QString, QStringList> &idsByBusName);

    void placeInOwnScope(qint64 pid, const QString &appId);

    ProcScanner m_scanner;
    // This process's display and session, as its environment names them.
    SessionMarks m_session = SessionMarks::ofThisProcess();
    AppScopes *m_scopes = nullptr;
    // Reading every installed entry costs a few milliseconds per hundred;
    // the launch polls ask several times a second.
    QHash<QString, DesktopProgram> m_installed;
    QString m_installedStamp;
    bool m_installedRead = false;
    QHash<QString, QStringList> m_installedBusIds; // bus name -> IDs of the entries naming it
    BusNames *m_busNames = nullptr;
    QHash<qint64, Launched> m_launched; // pid -> what we started there
};
