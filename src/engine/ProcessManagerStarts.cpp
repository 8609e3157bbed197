// Starts of applications, web links, folders and documents, and the checks
// every start shares.
#include "ProcessManager.h"

#include <core/FileInfo.h>
#include <core/Log.h>
#include <platform/AutostartEntries.h>
#include <platform/CredentialMask.h>
#include <platform/DesktopApps.h>
#include <platform/Workspace.h>

#include <QFileInfo>
#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Checks the file behind an item and then hands the item to the workspace. A lookup has a
// deadline, and an empty status means that no answer came in time, which is kept apart from an
// answer saying the file is missing. whyNotUsable checks an item up front, while launchApplication
// and openDocument ask again right before their start. A launched application is then looked for
// under the name runningIdentifier gives, and hidden by a separate task if wanted. After a wait,
// the lifetime token is tested before work goes on, since the engine may be quitting.
bool mustExist(LoginItemKind kind)
{
    return kind == LoginItemKind::Application || kind == LoginItemKind::Folder || kind == LoginItemKind::Script;
}

} // namespace

// Documents and unknown items have a file worth asking about, but a missing one does not rule them
// out here; links and volumes are not looked up at all.
bool ProcessManager::namesFile(LoginItemKind kind)
{
    return mustExist(kind) || kind == LoginItemKind::Document || kind == LoginItemKind::Unknown;
}

ProcessManager::FileAnswer ProcessManager::fileStatus(const QString &path)
{
    return m_fileLookup->status(path, m_fileDeadline);
}

QCoro::Task<bool> ProcessManager::itemExists(LoginItem item, std::optional<FileAnswer> asked)
{
    QCoro::Task<std::optional<QString>> checking = whyNotUsable(std::move(item), std::move(asked));
    const std::optional<QString> why = co_await checking;
    // False while quitting as well, so a caller does not start an item the engine no longer has
    // time for.
    co_return !why && !m_lifetime.isCancelled();
}

// Returns nothing when the item may be started, otherwise the reason. Nothing is recorded here;
// that is up to the caller. A lookup the caller has already begun can be passed in.
QCoro::Task<std::optional<QString>> ProcessManager::whyNotUsable(LoginItem item, std::optional<FileAnswer> asked)
{
    if (!namesFile(item.kind))
        co_return std::nullopt;
    // An empty path fails only the kinds that need a file. A document passes and is refused later
    // by openDocument, which has its own message for it.
    if (item.path.isEmpty()) {
        if (!mustExist(item.kind))
            co_return std::nullopt;
        VLOG(Error, item.name + QStringLiteral(" does NOT exist"));
        co_return QStringLiteral("file not found");
    }
    // Taken before the wait, so the check after it does not touch the engine.
    const CancelToken lifetime = m_lifetime;
    const std::chrono::milliseconds deadline = m_fileDeadline;
    // Uses the caller's lookup if there is one, so that a slow share is not asked twice for the
    // same item.
    FileAnswer asking = asked ? std::move(*asked) : fileStatus(item.path);
    const std::optional<FileStatus> status = co_await asking;
    if (lifetime.isCancelled())
        co_return QStringLiteral("Velmora is quitting");
    if (!status) {
        VLOG(Error, QStringLiteral("%1 did not answer within %2 ms (an unreachable share?); skipped")
                        .arg(item.name)
                        .arg(deadline.count()));
        co_return QStringLiteral("its file did not answer (an unreachable share?)");
    }
    // Holds for documents too: a FIFO or device is refused whatever the kind.
    if (status->isSpecial()) {
        const QString why = FileProbe::notRegularMessage(item.path, status->type);
        VLOG(Error, item.name + QStringLiteral(": ") + why);
        co_return why;
    }
    // A missing document gets through here, and openDocument reports it when its turn comes.
    if (!status->exists() && mustExist(item.kind)) {
        VLOG(Error, item.name + QStringLiteral(" does NOT exist"));
        co_return QStringLiteral("file not found");
    }
    co_return std::nullopt;
}

// The item's own identifier wins; otherwise an entry whose path ends in ".desktop" is known by its
// desktop file ID. The result is empty for anything else, and callers must handle that case
// themselves, because isRunning then answers false whether or not the program is up.
QString ProcessManager::runningIdentifier(const LoginItem &item)
{
    if (!item.bundleIdentifier.isEmpty())
        return item.bundleIdentifier;
    // The workspace remembers what it launched under the entry's desktop file
    // ID, so an item without an identifier can still be found running.
    if (QFileInfo(item.path).suffix() == QLatin1String("desktop"))
        return DesktopApps::desktopIdForFile(item.path);
    return {};
}

// An empty identifier is answered here, without asking the workspace.
bool ProcessManager::isRunning(const QString &bundleIdentifier) const
{
    return !bundleIdentifier.isEmpty() && m_workspace->isRunning(bundleIdentifier);
}

// Hands the start over, delay included, instead of waiting for it here. The error pointer may be
// null when a web link is refused.
bool ProcessManager::launchViaShell(const LoginItem &item, bool activates, qint64 delay, bool immediate,
                                    QString *error)
{
    DetachedStart start;
    // Folders, documents, scripts and the remaining kinds all go out as a plain path.
    switch (item.kind) {
    case LoginItemKind::Application:
        start.kind = DetachedStart::Kind::Application;
        break;
    case LoginItemKind::Url:
        start.kind = DetachedStart::Kind::WebLink;
        break;
    default:
        start.kind = DetachedStart::Kind::Path;
        break;
    }
    // Links are checked before the hand-over, so a refused address never reaches the detached
    // start.
    if (start.kind == DetachedStart::Kind::WebLink) {
        if (const QString refusal = webLinkRefusal(item); !refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
    }
    start.target = item.path;
    // A delay of 7 stays 7, a delay of -3 becomes 0, and an immediate start ignores the delay
    // altogether.
    start.delaySeconds = immediate ? 0 : std::max<qint64>(delay, 0);
    start.activates = activates;
    start.hide = item.kind == LoginItemKind::Application && item.hide;
    return m_workspace->startDetached(start, error);
}

// Passes the item's delay on in whole seconds, so 4.9 becomes 4. A failed hand-over is logged and
// recorded for the item.
void ProcessManager::openWithShell(const LoginItem &item, bool activates)
{
    // Truncated toward zero; the delay is already within range, so it fits.
    const qint64 seconds = static_cast<qint64>(std::trunc(sanitizedDelay(item.delay)));
    QString error;
    if (!launchViaShell(item, activates, seconds, false, &error)) {
        VLOG(Error, QStringLiteral("Failed to open ") + item.name + QStringLiteral(" via shell: ") + error);
        recordFailure(item.id, error);
    }
}

// True means that the application was seen running, or that an autostart entry without hide was
// started. False covers more than failed launches: quitting and an application that did not show
// up in time also give it, and neither is recorded as a failure.
QCoro::Task<bool> ProcessManager::launchApplication(LoginItem item, bool activates)
{
    Q_UNUSED(activates) // no portable way to keep a launched application in the background
    const CancelToken lifetime = m_lifetime;
    // Asked again when the start comes (a delayed one, a retry): the entry is
    // read on this thread next, so it must answer and be no FIFO or device. A
    // missing one is the launcher's to report.
    if (!item.path.isEmpty()) {
        FileAnswer asking = fileStatus(item.path);
        const std::optional<FileStatus> status = co_await asking;
        // Quitting is not the item's fault, so it is neither logged nor recorded.
        if (lifetime.isCancelled())
            co_return false;
        if (!status) {
            VLOG(Error, QStringLiteral("%1 did not answer within %2 ms (an unreachable share?); not launched")
                            .arg(item.name)
                            .arg(m_fileDeadline.count()));
            recordFailure(item.id, QStringLiteral("Its desktop entry did not answer (an unreachable share?)"));
            co_return false;
        }
        if (status->isSpecial()) {
            const QString why = FileProbe::notRegularMessage(item.path, status->type);
            VLOG(Error, item.name + QStringLiteral(": ") + why);
            recordFailure(item.id, why);
            co_return false;
        }
    }
    const QString identifier = runningIdentifier(item);
    // What was on screen before: a hide takes only what this launch shows.
    std::optional<QList<quint64>> windowsBefore;
    if (item.hide)
        windowsBefore = m_workspace->windowsOnScreen();
    // The delta measures the launch call alone: the file lookup lies before it and the scan after
    // it.
    const Clock::Duration start = m_clock->now();
    // The launcher gets the item's own identifier, which may be empty; the one worked out above
    // serves only to find the program afterwards.
    const LaunchResult launched = m_workspace->launchApplication(item.path, item.bundleIdentifier);
    if (!launched.ok) {
        VLOG(Error, QStringLiteral("Failed to launch application: ") + launched.error);
        recordFailure(item.id, launched.error);
        co_return false;
    }
    // Added before the scan, so a launch that went through keeps its delta even if the application
    // never appears.
    appendDelta(item.id, start);
    // activate reads this set and skips the item next time.
    if (identifier.isEmpty()) {
        // Nothing to look for: remember it so it is not launched again.
        m_launchedUnidentified.insert(item.id);
    }
    // Remembered with or without hide, since checkRunning leaves these items alone. Only the hide
    // case goes on to the scan, which has to find the program before it can be hidden.
    if (AutostartEntries::isStartCopy(item.path)) {
        m_startedOnce.insert(item.id);
        // An autostart entry is started, not watched: a one-shot entry has
        // ended by the first look, and that is no failure.
        if (!item.hide) {
            VLOG(Info, QStringLiteral("Started ") + item.name + QStringLiteral(" from its autostart entry"));
            co_return true;
        }
    }

    // Looks at once and then every 250 ms: 20 looks with a pause after each make 5 s, the last
    // look coming at about 4.75 s.
    for (int scan = 0; scan < 20; ++scan) {
        if (!identifier.isEmpty()) {
            const QList<RunningApplication> running = m_workspace->runningApplications();
            const auto found = std::find_if(running.cbegin(), running.cend(), [&](const RunningApplication &app) {
                return app.bundleIdentifier == identifier;
            });
            if (found != running.cend()) {
                VLOG(Info, QStringLiteral("Successfully launched application with bundleIdentifier  ")
                               + found->bundleIdentifier);
                if (item.hide) {
                    // The launched process, never the first instance found:
                    // an older one is the user's, with windows of its own.
                    const LaunchedApplication app{identifier, launched.pid, windowsBefore};
                    // Runs as a task of its own, so the launch can report success now and not
                    // after the seconds that hiding takes.
                    track(spawn([this, app, lifetime]() { return hideTask(app, lifetime); }));
                }
                co_return true;
            }
        }
        co_await m_clock->sleep(250ms, lifetime);
        // A cancelled sleep ends early, so without this check the loop would go on to use an
        // engine that is shutting down.
        if (lifetime.isCancelled())
            co_return false;
    }
    VLOG(Default, QStringLiteral("Application with bundleIdentifier ") + item.bundleIdentifier
                      + QStringLiteral(" did not appear after launch"));
    co_return false;
}

// Waits 2 s and then tries five times, half a second apart: at about 2, 2.5, 3, 3.5 and 4 s. A
// hide that worked does not end the loop, so later attempts still follow.
QCoro::Task<> ProcessManager::hideTask(LaunchedApplication app, CancelToken cancel)
{
    // Copied to locals so that the loop does not read the engine's members after a wait.
    Workspace *workspace = m_workspace;
    Clock *clock = m_clock;
    // Sleep gives false when it was cancelled, and then nothing is hidden.
    if (!co_await clock->sleep(2s, cancel))
        co_return;
    for (int i = 0; i < 5; ++i) {
        if (cancel.isCancelled())
            co_return; // the engine is gone
        QString error;
        // A desktop that refuses (Wayland) refuses every time: said once.
        if (!workspace->hideApplication(app, &error) && i == 0)
            VLOG(Error, QStringLiteral("Cannot hide ") + app.bundleIdentifier + QStringLiteral(": ") + error);
        co_await clock->sleep(500ms, cancel);
    }
}

// An empty string means that the link may be opened. An ftp address, for instance, is valid but
// refused. Only that second case is logged here; for an empty or malformed address the caller has
// just the returned text.
QString ProcessManager::webLinkRefusal(const LoginItem &item)
{
    const QUrl url(item.path, QUrl::StrictMode);
    if (item.path.isEmpty() || !url.isValid())
        return QStringLiteral("Not a valid web address");
    if (FileInfo::isWebAddress(url))
        return {};
    VLOG(Error, QStringLiteral("Web link %1 not opened: %2 is no web address (http or https)")
                    .arg(item.name, CredentialMask::masked(item.path)));
    return QStringLiteral("Not a web address (http or https)");
}

// An empty or malformed address is only logged, while a refused one or a failed open is also
// signalled through handOffFailed. The address is masked in both the log and the signal.
void ProcessManager::openURL(const LoginItem &item)
{
    const QUrl url(item.path, QUrl::StrictMode);
    if (!url.isValid() || item.path.isEmpty()) {
        VLOG(Info, QStringLiteral("Invalid URL: ") + CredentialMask::masked(item.path));
        return;
    }
    // Not logged again: past the check above, a refusal can only be the one webLinkRefusal has
    // already logged.
    if (const QString refusal = webLinkRefusal(item); !refusal.isEmpty()) {
        Q_EMIT handOffFailed(tr("the web link \u201c%1\u201d").arg(item.name), CredentialMask::masked(item.path), refusal);
        return;
    }
    const OpenResult result = m_workspace->openUrl(url);
    if (!result.ok) {
        VLOG(Error, QStringLiteral("Open failed: ") + result.error);
        Q_EMIT handOffFailed(tr("the web link “%1”").arg(item.name), CredentialMask::masked(item.path), result.error);
    }
}

// The result is either the workspace's own or a failure with its reason; nothing is recorded for
// an item, as only the path is known here.
QCoro::Task<OpenResult> ProcessManager::openDocument(QString path)
{
    const auto failed = [](const QString &why) { return OpenResult{false, {}, why}; };
    if (path.isEmpty()) {
        VLOG(Error, QStringLiteral("File does not exist"));
        co_return failed(QStringLiteral("The file does not exist"));
    }
    // Asked again when the document's turn comes: a delayed one may sit on a
    // share that went away since the run began.
    const CancelToken lifetime = m_lifetime;
    FileAnswer asking = fileStatus(path);
    const std::optional<FileStatus> status = co_await asking;
    if (lifetime.isCancelled())
        co_return failed(QStringLiteral("Velmora is quitting"));
    // Must come before the status is used, since an empty one has nothing to ask.
    if (!status) {
        VLOG(Error, QStringLiteral("%1 did not answer within %2 ms (an unreachable share?); not opened")
                        .arg(path)
                        .arg(m_fileDeadline.count()));
        co_return failed(QStringLiteral("The file did not answer (an unreachable share?)"));
    }
    // Here a missing file is an error, for documents and unknown items alike, though whyNotUsable
    // let it pass.
    if (!status->exists()) {
        VLOG(Error, QStringLiteral("File does not exist"));
        co_return failed(QStringLiteral("The file does not exist"));
    }
    if (status->isSpecial()) {
        const QString why = FileProbe::notRegularMessage(path, status->type);
        VLOG(Error, why);
        co_return failed(why);
    }
    const OpenResult result = m_workspace->openDocument(path);
    if (!result.ok) {
        VLOG(Error, QStringLiteral("Open failed: ") + result.error);
        co_return result;
    }
    // The workspace may not know which program took the file; that is still a success.
    const QString application = result.application.isEmpty() ? QStringLiteral("unknown app") : result.application;
    VLOG(Info, QStringLiteral("Opened ") + QFileInfo(path).fileName() + QStringLiteral(" with ") + application);
    co_return result;
}
