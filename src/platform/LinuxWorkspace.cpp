/*
 * Launches desktop applications, finds their running instances, hides or stops them, and opens
 * links, documents and folders with the user's default programs. Each launch is remembered in
 * m_launched by pid and start time; the instance queries prune that record and combine it with a
 * process scan and the owners of D-Bus names. Hiding and signalling ask runningInstances() again,
 * so they work from the current processes and not from the caller's list. Opening goes through
 * GLib's handlers, for folders after the file manager on the session bus. New processes get scopes
 * of their own where AppScopes is available.
 */
#include "LinuxWorkspace.h"

#include "DesktopApps.h"
#include "Journal.h"
#include "WindowHider.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

struct GObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
// Owns one reference to a GObject, so the early returns below need no cleanup of their own.
template<typename T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

// Takes a GError's message and frees it.
QString takeError(GError *error, const QString &fallback)
{
    // GLib calls can fail without setting an error, for instance when no handler is found; the
    // fallback text then stands in.
    if (!error)
        return fallback;
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

QString appName(GAppInfo *app)
{
    // An empty display name counts as missing, and the plain name is used instead. A null app
    // gives a null string.
    const char *name = app ? g_app_info_get_display_name(app) : nullptr;
    if (!name || !*name)
        name = app ? g_app_info_get_name(app) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

void collectPid(GDesktopAppInfo *, GPid pid, gpointer data)
{
    // `data` is the pid list of launchApplication(); GLib calls this once for each process it
    // spawns.
    static_cast<QList<qint64> *>(data)->append(qint64(pid));
}

// The "launched" signal of a launch context: the pid in its platform data.
void collectLaunchedPid(GAppLaunchContext *, GAppInfo *, GVariant *platformData, gpointer data)
{
    // The type "i" must match the gint32 exactly, or the lookup fails and pid stays 0. A program
    // started over D-Bus may come with pid 0 or none at all, so only positive pids are kept.
    gint32 pid = 0;
    if (platformData && g_variant_lookup(platformData, "pid", "i", &pid) && pid > 0)
        static_cast<QList<qint64> *>(data)->append(qint64(pid));
}

// The desktop file ID of a GAppInfo without ".desktop", for scope names.
QString appIdOf(GAppInfo *app)
{
    const char *id = app ? g_app_info_get_id(app) : nullptr;
    QString text = id ? QString::fromUtf8(id) : QString();
    // "org.gnome.Maps.desktop" becomes "org.gnome.Maps"; the suffix has 8 characters.
    if (text.endsWith(QLatin1String(".desktop")))
        text.chop(8);
    return text;
}

// A scope that could not be made changes nothing for the launched program;
// it only stays in our own group, so the line is informational.
void reportScope(const QString &appId, bool ok, const QString &error)
{
    if (ok)
        return;
    Journal::writeLine(QStringLiteral("App"), 6,
                       QStringLiteral("%1 was not given a scope of its own: %2").arg(appId, error));
}

void placeInScope(AppScopes *scopes, qint64 pid, const QString &appId)
{
    // Without scopes or without a pid the program simply stays where it was started.
    if (!scopes || pid <= 0 || !scopes->available())
        return;
    // The callback holds its own copy of appId, so it does not depend on this call's locals.
    scopes->placeInOwnScope(pid, appId, [appId](bool ok, const QString &error) { reportScope(appId, ok, error); });
}

// Launches `app` with one file or URI and names it in the result.
OpenResult launchWith(GAppInfo *app, const QString &uri, AppScopes *scopes)
{
    OpenResult result;
    result.application = appName(app);
    GOwned<GAppLaunchContext> context(g_app_launch_context_new());
    QList<qint64> pids;
    g_signal_connect(context.get(), "launched", G_CALLBACK(collectLaunchedPid), &pids);
    // Held in a named variable because the list below points into its bytes; it must live until
    // the launch call returns.
    const QByteArray uriBytes = uri.toUtf8();
    // A list of one element on the stack. GLib only reads it, so it must not be freed with
    // g_list_free().
    GList uris{const_cast<char *>(uriBytes.constData()), nullptr, nullptr};
    GError *error = nullptr;
    result.ok = g_app_info_launch_uris(app, &uris, context.get(), &error);
    // The handler writes into the local pid list, so it is removed before that list goes out of
    // scope, even if the context should live on.
    g_signal_handlers_disconnect_by_data(context.get(), &pids);
    if (!result.ok)
        result.error = takeError(error, QStringLiteral("%1 could not open %2").arg(result.application, uri));
    // The list may be empty after a successful launch, as with a start over D-Bus; no scope is
    // made then.
    for (qint64 pid : std::as_const(pids))
        placeInScope(scopes, pid, appIdOf(app));
    return result;
}

// Delays beyond a year come only from damaged or hand-made set files; a year
// is as good as "never" and keeps sleep's argument sane.
constexpr qint64 kMaxDetachedDelay = 366LL * 24 * 3600;

} // namespace

// Both pointers may be null: without `scopes` launched programs are not moved, without `busNames`
// instances are found by their processes alone.
LinuxWorkspace::LinuxWorkspace(QString procRoot, AppScopes *scopes, BusNames *busNames)
    : m_scanner(std::move(procRoot))
    , m_scopes(scopes)
    , m_busNames(busNames)
{
}

void LinuxWorkspace::placeInOwnScope(qint64 pid, const QString &appId)
{
    placeInScope(m_scopes, pid, appId);
}

// ---- Launching and watching --------------------------------------------

LaunchResult LinuxWorkspace::launchApplication(const QString &desktopEntryPath, const QString &bundleIdentifier)
{
    LaunchResult result;
    // Checked first so that a missing file gets an error of its own, apart from an entry GLib
    // rejects.
    if (!QFileInfo(desktopEntryPath).isFile()) {
        result.error = QStringLiteral("No desktop entry at %1").arg(desktopEntryPath);
        return result;
    }
    GOwned<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(QFile::encodeName(desktopEntryPath).constData()));
    if (!info) {
        result.error = QStringLiteral("%1 is not a valid application entry").arg(desktopEntryPath);
        return result;
    }
    GOwned<GAppLaunchContext> context(g_app_launch_context_new());
    QList<qint64> pids;
    GError *error = nullptr;
    // No G_SPAWN_DO_NOT_REAP_CHILD: GLib then spawns through an intermediate
    // child, so the application is not our child and leaves no zombie.
    const gboolean ok = g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, context.get(),
                                                                  G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                                                  collectPid, &pids, &error);
    if (!ok) {
        result.error = takeError(error, QStringLiteral("Could not launch %1").arg(desktopEntryPath));
        return result;
    }
    // Without an identifier from the caller, the id is derived from the entry's path, so the
    // launch can still be found under it later.
    const QString id = bundleIdentifier.isEmpty() ? DesktopApps::desktopIdForFile(desktopEntryPath) : bundleIdentifier;
    for (qint64 pid : std::as_const(pids)) {
        // The start time is kept because a pid alone can be reused. A process that has already
        // ended is not recorded.
        if (const std::optional<ProcProcess> process = m_scanner.ownProcess(pid))
            m_launched.insert(pid, {id, process->startTicks});
        placeInOwnScope(pid, id);
    }
    result.ok = true;
    // This is 0 when GLib reported no process, so a successful result does not guarantee a usable
    // pid.
    result.pid = pids.value(0);
    return result;
}

void LinuxWorkspace::forgetEndedLaunches(const QList<ProcProcess> &processes)
{
    // Pid and start time together identify a process. If pid 4120 was recorded with start 88100
    // and now runs with start 95500, it is another process and the record is dropped. A pid that
    // is no longer listed is dropped as well.
    QHash<qint64, quint64> alive;
    for (const ProcProcess &process : processes)
        alive.insert(process.pid, process.startTicks);
    // erase() returns the next element, so the iterator advances by itself only past records that
    // stay.
    for (auto it = m_launched.begin(); it != m_launched.end();) {
        const auto found = alive.constFind(it.key());
        if (found == alive.cend() || found.value() != it->startTicks)
            it = m_launched.erase(it);
        else
            ++it;
    }
}

bool LinuxWorkspace::launchedAs(const ProcProcess &process, const QString &bundleIdentifier) const
{
    // Here too the start time must match, so a reused pid does not pass for the launched
    // application.
    const auto it = m_launched.constFind(process.pid);
    return it != m_launched.cend() && it->startTicks == process.startTicks
        && it->bundleIdentifier == bundleIdentifier;
}

QList<RunningApplication> LinuxWorkspace::runningInstances(const QString &bundleIdentifier)
{
    QList<RunningApplication> result;
    if (bundleIdentifier.isEmpty())
        return result;
    const QList<ProcProcess> processes = m_scanner.ownProcesses();
    // Ended launches are dropped before m_launched is consulted.
    forgetEndedLaunches(processes);
    const QString entry = DesktopApps::entryFileForId(bundleIdentifier);
    const DesktopProgram program = DesktopApps::programOfEntry(entry);
    for (const ProcProcess &process : processes) {
        // A process launched from here counts by its record alone, even if it runs another
        // executable than its entry names. Any other process must run the entry's program and
        // belong to this session.
        if (launchedAs(process, bundleIdentifier)
            || (ProcScanner::runsProgram(process, program.path, program.script) && inThisSession(process)))
            result.append({bundleIdentifier, process.pid});
    }
    // Bus owners come last, since addBusOwners() compares them with the instances already found.
    if (m_busNames) {
        if (const QString busName = DesktopApps::busNameOfEntry(entry); !busName.isEmpty())
            addBusOwners(result, {{busName, {bundleIdentifier}}});
    }
    return result;
}

void LinuxWorkspace::addBusOwners(QList<RunningApplication> &result, const QHash<QString, QStringList> &idsByBusName)
{
    if (!m_busNames || idsByBusName.isEmpty())
        return;
    const QHash<QString, qint64> owners = m_busNames->owners(idsByBusName.keys());
    if (owners.isEmpty())
        return;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        // Counted whatever session it runs in: a launch from here reaches
        // that same instance through the bus. It is signalled (stopped, its
        // windows hidden) only while it is one of the user's processes.
        const qint64 pid = it.value() > 0 && m_scanner.ownProcess(it.value()) ? it.value() : 0;
        for (const QString &id : idsByBusName.value(it.key())) {
            // With pid 0 any instance of the same id is enough: if {id, 512} is listed, nothing is
            // added, and into an empty list goes {id, 0}. With owner 700, {id, 700} is added
            // beside {id, 512}, because the pids differ.
            const bool known = std::any_of(result.cbegin(), result.cend(), [&](const RunningApplication &app) {
                return app.bundleIdentifier == id && (app.pid == pid || pid == 0);
            });
            if (!known)
                result.append({id, pid});
        }
    }
    // The added owners are merged into pid order, with entries of pid 0 first. The stable sort
    // keeps the order of ids that share a pid.
    std::stable_sort(result.begin(), result.end(),
                     [](const RunningApplication &a, const RunningApplication &b) { return a.pid < b.pid; });
}

const QHash<QString, DesktopProgram> &LinuxWorkspace::installedPrograms()
{
    // The stamp is taken before the entries are read. If they change during the reading, the
    // stored stamp is already out of date and the next call reads them again.
    const QString stamp = DesktopApps::installedStamp();
    // m_installedRead forces the first reading, whatever the stamp is.
    if (!m_installedRead || stamp != m_installedStamp) {
        m_installed = DesktopApps::installedPrograms();
        m_installedBusIds.clear();
        const QHash<QString, QString> busNames =
            m_busNames ? DesktopApps::installedBusNames() : QHash<QString, QString>();
        // Turns id-to-name into name-to-ids, because several entries can share one bus name and
        // its owner then counts for each of them.
        for (auto it = busNames.cbegin(); it != busNames.cend(); ++it)
            m_installedBusIds[it.value()].append(it.key());
        m_installedStamp = stamp;
        m_installedRead = true;
    }
    return m_installed;
}

QList<RunningApplication> LinuxWorkspace::runningApplications()
{
    const QList<ProcProcess> processes = m_scanner.ownProcesses();
    forgetEndedLaunches(processes);

    // A copy, so the programs added below serve this call only and the cache keeps just the
    // installed ones. The call also refreshes m_installedBusIds, which is used at the end, so it
    // has to come first.
    QHash<QString, DesktopProgram> programs = installedPrograms();
    for (const Launched &launched : std::as_const(m_launched)) {
        // An application launched from here may have no place among the installed programs; its
        // entry is then looked up by id, so that its other processes are recognised too.
        if (!programs.contains(launched.bundleIdentifier)) {
            const DesktopProgram program =
                DesktopApps::programOfEntry(DesktopApps::entryFileForId(launched.bundleIdentifier));
            if (!program.isEmpty())
                programs.insert(launched.bundleIdentifier, program);
        }
    }
    // Binaries are found with one hash lookup per process. Scripts need a comparison with each
    // process, since the executable of a running script is its interpreter.
    QHash<QString, QStringList> idsByBinary;
    QList<std::pair<QString, QString>> scripts; // id, script path
    for (auto it = programs.cbegin(); it != programs.cend(); ++it) {
        if (it->script)
            scripts.append({it.key(), it->path});
        else
            idsByBinary[it->path].append(it.key());
    }

    QList<RunningApplication> result;
    for (const ProcProcess &process : processes) {
        QStringList ids = idsByBinary.value(process.executable);
        for (const auto &[id, path] : std::as_const(scripts)) {
            if (ProcScanner::runsProgram(process, path, true))
                ids.append(id);
        }
        // Another session's instance is no instance here.
        if (!ids.isEmpty() && !inThisSession(process))
            ids.clear();
        // Added after the session check on purpose: what was launched from here counts in any
        // session, as in runningInstances().
        const auto launched = m_launched.constFind(process.pid);
        if (launched != m_launched.cend() && launched->startTicks == process.startTicks)
            ids.append(launched->bundleIdentifier);
        // Sorted because the order of a QHash is arbitrary and would otherwise show in the result.
        // Duplicates arise when a process matches both by its program and by its launch record.
        ids.sort();
        ids.removeDuplicates();
        // A process yields one entry for each id: if two desktop entries run the same binary as
        // pid 512, both are listed with 512.
        for (const QString &id : std::as_const(ids))
            result.append({id, process.pid});
    }
    addBusOwners(result, m_installedBusIds);
    return result;
}

// ---- Hiding and stopping ------------------------------------------------

QStringList LinuxWorkspace::windowClassesOf(const QString &bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return {};
    // The desktop id (and its entry's StartupWMClass) is what the windows of
    // a client without _NET_WM_PID are known by.
    QStringList classes{bundleIdentifier};
    const QString entry = DesktopApps::entryFileForId(bundleIdentifier);
    if (!entry.isEmpty()) {
        GOwned<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(QFile::encodeName(entry).constData()));
        // The class text belongs to `info`, so it is copied while `info` is alive. It goes in
        // front of the id: id "org.gimp.GIMP" with class "gimp" gives {"gimp", "org.gimp.GIMP"}.
        if (const char *wmClass = info ? g_desktop_app_info_get_startup_wm_class(info.get()) : nullptr; wmClass && *wmClass)
            classes.prepend(QString::fromUtf8(wmClass));
    }
    return classes;
}

std::optional<QList<quint64>> LinuxWorkspace::windowsOnScreen()
{
    return WindowHider::windowsOnScreen();
}

bool LinuxWorkspace::hideApplication(const LaunchedApplication &launch, QString *error)
{
    WindowHider::Target target;
    // The launched process while it still runs (a pid that ended may have
    // been reused by anything), and the processes it started.
    const auto launched = m_launched.constFind(launch.pid);
    // A launch that is not on record adds no processes here; the target then rests on the
    // instances and window classes below.
    if (launched != m_launched.cend()) {
        const std::optional<ProcProcess> process = m_scanner.ownProcess(launch.pid);
        // The record is compared with the live process, as a pid may have passed to another one
        // since the last pruning.
        if (process && process->startTicks == launched->startTicks) {
            target.processes.insert(launch.pid);
            for (qint64 child : m_scanner.descendantsOf(launch.pid))
                target.processes.insert(child);
        }
    }
    // runningInstances() prunes m_launched and may erase the record `launched` points to, so that
    // iterator must not be used from here on.
    for (const RunningApplication &instance : runningInstances(launch.bundleIdentifier))
        target.instances.insert(instance.pid);
    target.wmClasses = windowClassesOf(launch.bundleIdentifier);
    target.windowsBefore = launch.windowsBefore;
    return WindowHider::hideWindows(target, error);
}

bool LinuxWorkspace::inThisSession(const ProcProcess &process) const
{
    return m_scanner.inSession(process.pid, m_session);
}

bool LinuxWorkspace::signalApplication(const RunningApplication &app, int signalNumber)
{
    // Only a process that still runs that application right now: a pid that
    // ended and was reused, or one of another user, is never signalled.
    if (app.pid <= 0 || app.pid == qint64(::getpid()))
        return false;
    // A fresh scan, so a list the caller has held for a while cannot lead to a signal for a
    // process that no longer qualifies. The scan comes right before kill() to keep the gap between
    // them short.
    if (!runningInstances(app.bundleIdentifier).contains(app))
        return false;
    // True means that the signal was sent, not that the process has ended.
    return ::kill(pid_t(app.pid), signalNumber) == 0;
}

bool LinuxWorkspace::terminateApplication(const RunningApplication &app)
{
    return signalApplication(app, SIGTERM);
}

bool LinuxWorkspace::forceTerminateApplication(const RunningApplication &app)
{
    // SIGKILL cannot be caught, so the application gets no chance to save anything, as it does
    // with SIGTERM.
    return signalApplication(app, SIGKILL);
}

// ---- Opening ------------------------------------------------------------

OpenResult LinuxWorkspace::openUrl(const QUrl &url)
{
    if (!isWebLinkUrl(url))
        return {false, {}, QStringLiteral("Links of the kind \"%1\" are not opened").arg(url.scheme())};
    // Local files go by their type to the default handler, not by the "file" scheme.
    if (url.isLocalFile()) {
        QUrl local = url;
        local.setHost(QString()); // "localhost" is this machine
        return openWithDefaultHandler(local.toLocalFile());
    }
    const QByteArray scheme = url.scheme().toLower().toUtf8();
    GOwned<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.constData()));
    if (!handler)
        return {false, {}, QStringLiteral("No application is set to open %1 links").arg(url.scheme())};
    // The handler's command line holds the link: never its password.
    return launchWith(handler.get(), withoutPassword(url).toString(QUrl::FullyEncoded), m_scopes);
}

OpenResult LinuxWorkspace::openWithDefaultHandler(const QString &path, AppScopes *scopes)
{
    // Takes the scopes as a parameter because the D-Bus reply handler in askFileManager() calls it
    // too, and that handler keeps no pointer to the workspace.
    const QFileInfo info(path);
    if (!info.exists())
        return {false, {}, QStringLiteral("File does not exist")};
    GOwned<GFile> file(g_file_new_for_path(QFile::encodeName(info.absoluteFilePath()).constData()));
    GError *error = nullptr;
    GOwned<GAppInfo> handler(g_file_query_default_handler(file.get(), nullptr, &error));
    if (!handler)
        return {false, {}, takeError(error, QStringLiteral("No application is set to open %1").arg(path))};
    char *uri = g_file_get_uri(file.get());
    // g_file_get_uri() returns a string the caller must free, so it is copied and released at
    // once.
    const QString uriText = QString::fromUtf8(uri);
    g_free(uri);
    return launchWith(handler.get(), uriText, scopes);
}

OpenResult LinuxWorkspace::openDocument(const QString &path)
{
    return openWithDefaultHandler(path, m_scopes);
}

void LinuxWorkspace::showFolder(const QString &path, OpenCallback done)
{
    // `done` may be empty; the wrapper spares every later path the check.
    auto finish = [done](const OpenResult &result) {
        if (done)
            done(result);
    };
    const QFileInfo info(path);
    if (!info.isDir()) {
        const OpenResult result{false, {}, QStringLiteral("%1 is not a folder").arg(path)};
        // Delivered through the event loop, so the callback does not run before showFolder() has
        // returned, on failure as on success.
        QTimer::singleShot(0, [finish, result] { finish(result); });
        return;
    }
    const QString folder = info.absoluteFilePath();
    // The folder is both what is shown and what the default handler opens if the file manager does
    // not answer.
    askFileManager(QStringLiteral("ShowFolders"), folder, folder, m_scopes, finish);
}

void LinuxWorkspace::showItem(const QString &path, OpenCallback done)
{
    auto finish = [done](const OpenResult &result) {
        if (done)
            done(result);
    };
    const QFileInfo info(path);
    // exists() follows symbolic links, so a link whose target is gone counts as missing.
    if (path.isEmpty() || !info.exists()) {
        const OpenResult result{false, {}, QStringLiteral("%1 does not exist").arg(path)};
        QTimer::singleShot(0, [finish, result] { finish(result); });
        return;
    }
    // Without a file manager on the bus, the folder it is in, unselected.
    askFileManager(QStringLiteral("ShowItems"), info.absoluteFilePath(), info.absolutePath(), m_scopes, finish);
}

void LinuxWorkspace::askFileManager(const QString &method, const QString &target, const QString &folder,
                                    AppScopes *scopes, const OpenCallback &finish)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to wait for: the default handler runs at once, and
    // only its result is delivered later.
    if (!bus.isConnected()) {
        const OpenResult result = openWithDefaultHandler(folder, scopes);
        QTimer::singleShot(0, [finish, result] { finish(result); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded)} << QString();
    // Generous: the bus may have to start the file manager first.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 25000));
    // The handler captures `scopes` as a plain pointer, so that object must still exist when the
    // reply arrives, up to 25 seconds later.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, finish, scopes](QDBusPendingCallWatcher *) {
                         // The watcher is emitting this signal, so it is only marked for deletion
                         // and can still be asked for the error below.
                         watcher->deleteLater();
                         // An expired time-out arrives as an error too, so a file manager that
                         // hangs also leads to the default handler.
                         if (watcher->isError()) {
                             // No file manager on the bus: the folder's own default handler.
                             finish(openWithDefaultHandler(folder, scopes));
                             return;
                         }
                         finish({true, QStringLiteral("File manager"), {}});
                     });
}

// ---- Detached starts ----------------------------------------------------

QStringList LinuxWorkspace::detachedCommand(const DetachedStart &start, QString *error)
{
    // Only the first and the last argument are used: the first becomes part of the script text and
    // must be a plain word, the last is the target and is passed as $3. An empty list means
    // failure, with the reason in `error`.
    const QStringList arguments = gioArguments(start, error);
    if (arguments.isEmpty())
        return {};
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) {
        if (error)
            *error = QStringLiteral("The gio tool is not installed");
        return {};
    }
    // Clamped to 0 ... 31,622,400 seconds: -5 becomes 0, and 40,000,000 becomes the maximum. In
    // the script, "sh" fills $0, so the delay is $1, gio $2 and the target $3. exec keeps the
    // shell's pid for gio, and "--" stops a target that begins with a dash from being read as an
    // option.
    const qint64 delay = std::clamp<qint64>(start.delaySeconds, 0, kMaxDetachedDelay);
    // The data travels as positional parameters, never inside the script text.
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("sleep \"$1\" && exec \"$2\" %1 -- \"$3\"").arg(arguments.first()), QStringLiteral("sh"),
            QString::number(delay), gio, arguments.last()};
}

bool LinuxWorkspace::startDetached(const DetachedStart &start, QString *error)
{
    const QStringList command = detachedCommand(start, error);
    if (command.isEmpty())
        return false;
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    // The shell outlives us, so it must not hold on to our standard streams; otherwise a reader of
    // our output would wait for it to end.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(QDir::homePath());
    // startDetached forks twice and calls setsid(): the shell lives in a
    // session of its own and outlives us.
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (error)
            *error = process.errorString();
        return false;
    }
    // The shell waits its delay, then becomes gio, whose launch stays in
    // the shell's group: the scope is made for the shell.
    const QString id = start.kind == DetachedStart::Kind::Application ? DesktopApps::desktopIdForFile(start.target)
                                                                       : QStringLiteral("open");
    placeInOwnScope(pid, id);
    // True says that the shell has started. Whether gio can open the target shows only after the
    // delay and is not reported back.
    return true;
}
