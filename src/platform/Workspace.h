#pragma once

#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// One running instance of a desktop application: the desktop file ID of its
// entry (e.g. "org.gnome.Calculator") and the process that runs it.
struct RunningApplication
{
    QString bundleIdentifier;
    qint64 pid = 0;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};
QDebug operator<<(QDebug debug, const RunningApplication &app);

// What one launch of an application put on screen, for a hide after it.
struct LaunchedApplication
{
    QString bundleIdentifier;
    qint64 pid = 0; // the process the launch started; 0 when the launcher named none
    // The top-level windows on screen before the launch (the desktop's own
    // ids), which a hide never touches; nothing when they were not known.
    std::optional<QList<quint64>> windowsBefore;

    friend bool operator==(const LaunchedApplication &, const LaunchedApplication &) = default;
};
QDebug operator<<(QDebug debug, const LaunchedApplication &app);

struct LaunchResult
{
    bool ok = false;
    qint64 pid = 0;     // 0 when the launcher named no process (D-Bus activation)
    QString error;      // why it failed, for log lines
};

struct OpenResult
{
    bool ok = false;
    QString application; // display name of the handler; empty when unknown
    QString error;
};
using OpenCallback = std::function<void(const OpenResult &)>;

// A start handed to the system: it runs in a session of its own, outlives the
// application and is never waited for.
struct DetachedStart
{
    enum class Kind {
        Application, // `target` is a desktop entry file
        WebLink,     // `target` is a link's text; only web-link schemes are opened
        Path,        // `target` is a document or folder path, opened with its default handler
    };
    Kind kind = Kind::Path;
    QString target;
    qint64 delaySeconds = 0; // 0: at once; negative counts as 0
    // Launch hints of the caller. Linux has no portable way to start an
    // application hidden or in the background, so they are recorded only.
    bool activates = true;
    bool hide = false;
};

// Starting, watching, hiding and stopping desktop applications and opening
// things with their default handlers. The production implementation is
// LinuxWorkspace; tests use FakeWorkspace. All calls are made on the GUI thread.
class Workspace
{
public:
    virtual ~Workspace();

    // Launches the desktop entry at `desktopEntryPath`. The started process is
    // remembered under `bundleIdentifier` (the entry's own desktop file ID when
    // empty) so that runningApplications() finds it even when its executable
    // does not match the entry's program (scripts, wrappers).
    virtual LaunchResult launchApplication(const QString &desktopEntryPath,
                                           const QString &bundleIdentifier = {}) = 0;

    // Every running instance of an installed or launched application, in
    // ascending pid order (one entry per identifier and pid).
    virtual QList<RunningApplication> runningApplications() = 0;
    // The running instances of one application, in ascending pid order; none
    // for an empty identifier.
    virtual QList<RunningApplication> runningInstances(const QString &bundleIdentifier) = 0;
    bool isRunning(const QString &bundleIdentifier);

    // The top-level windows on screen now, taken just before a launch whose
    // windows are to be hidden; nothing where windows cannot be hidden.
    virtual std::optional<QList<quint64>> windowsOnScreen() = 0;
    // Asks the desktop to hide (iconify) the windows of one launch: those of
    // the launched process and its children, or, where the launcher handed
    // over to an instance already running, those that appeared since the
    // launch; never a window from before it, nor one of another process.
    // False with `error` set when the desktop does not allow it (Wayland, no
    // X display) or no such window was found; the caller logs it at error
    // level.
    virtual bool hideApplication(const LaunchedApplication &launch, QString *error = nullptr) = 0;
    // SIGTERM / SIGKILL to that process when it is still one of the user's own
    // processes running that application.
    virtual bool terminateApplication(const RunningApplication &app) = 0;
    virtual bool forceTerminateApplication(const RunningApplication &app) = 0;

    // Opens a URL with its default handler. Only web-link schemes are opened
    // (see isWebLinkUrl); anything else fails without starting a program.
    virtual OpenResult openUrl(const QUrl &url) = 0;
    // Opens an existing file with its default application.
    virtual OpenResult openDocument(const QString &path) = 0;
    // Shows the folder in the file manager (a new window rooted at it). `done`
    // is called once, always later from the event loop, with the outcome.
    virtual void showFolder(const QString &path, OpenCallback done = {}) = 0;
    // Shows the file or folder selected in its folder in the file manager;
    // where nothing can select it, opens the folder it is in. `done` as for
    // showFolder. The default opens the folder.
    virtual void showItem(const QString &path, OpenCallback done = {});

    // Spawns the detached start (after its delay). False with `error` set when
    // it could not be spawned or its target is refused.
    virtual bool startDetached(const DetachedStart &start, QString *error = nullptr) = 0;

    // The arguments of the gio tool for a start: {"launch" or "open", "--",
    // target}, the target being an absolute desktop entry path, a checked
    // web link, or a local path as a file URI, so that nothing can read as an
    // option. Empty, with `error`, when the start is refused. The one rule
    // for every start handed to gio (detached starts, exported entries).
    static QStringList gioArguments(const DetachedStart &start, QString *error = nullptr);

    // Schemes that a web-link item may open: http, https, ftp, sftp, smb, file, mailto.
    static QStringList webLinkSchemes();
    // The link as it is handed to another program: without its password.
    // A command line is readable by every user (/proc/<pid>/cmdline) and an
    // autostart entry is a plain file, so a password never goes there; the
    // user name stays and the browser, GVfs or the keyring asks for the
    // password, as they do for any link without one.
    static QUrl withoutPassword(const QUrl &url);
    static bool isWebLinkUrl(const QUrl &url);
};
