// Starts of applications, web links, folders and documents, and the checks
// every start shares.
#include "ProcessManager.h"

#include <core/Log.h>
#include <platform/AutostartEntries.h>
#include <platform/CredentialMask.h>
#include <platform/DesktopApps.h>
#include <platform/Workspace.h>

#include <QFileInfo>
#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

bool ProcessManager::itemExists(const LoginItem &item) const
{
    switch (item.kind) {
    case LoginItemKind::Application:
    case LoginItemKind::Folder:
    case LoginItemKind::Script:
        if (item.path.isEmpty() || !QFileInfo::exists(item.path)) {
            VLOG(Error, item.name + QStringLiteral(" does NOT exist"));
            return false;
        }
        return true;
    default:
        return true;
    }
}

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

bool ProcessManager::isRunning(const QString &bundleIdentifier) const
{
    return !bundleIdentifier.isEmpty() && m_workspace->isRunning(bundleIdentifier);
}

bool ProcessManager::launchViaShell(const LoginItem &item, bool activates, qint64 delay, bool immediate,
                                    QString *error)
{
    DetachedStart start;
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
    start.target = item.path;
    start.delaySeconds = immediate ? 0 : std::max<qint64>(delay, 0);
    start.activates = activates;
    start.hide = item.kind == LoginItemKind::Application && item.hide;
    return m_workspace->startDetached(start, error);
}

void ProcessManager::openWithShell(const LoginItem &item, bool activates)
{
    // Truncated toward zero; the delay is already within range, so it fits.
    const qint64 seconds = static_cast<qint64>(std::trunc(sanitizedDelay(item.delay)));
    QString error;
    if (!launchViaShell(item, activates, seconds, false, &error))
        VLOG(Error, QStringLiteral("Failed to open ") + item.name + QStringLiteral(" via shell: ") + error);
}

QCoro::Task<bool> ProcessManager::launchApplication(LoginItem item, bool activates)
{
    Q_UNUSED(activates) // no portable way to keep a launched application in the background
    const CancelToken lifetime = m_lifetime;
    const QString identifier = runningIdentifier(item);
    const Clock::Duration start = m_clock->now();
    const LaunchResult launched = m_workspace->launchApplication(item.path, item.bundleIdentifier);
    if (!launched.ok) {
        VLOG(Error, QStringLiteral("Failed to launch application: ") + launched.error);
        co_return false;
    }
    appendDelta(item.id, start);
    if (identifier.isEmpty()) {
        // Nothing to look for: remember it so it is not launched again.
        m_launchedUnidentified.insert(item.id);
    }
    if (AutostartEntries::isStartCopy(item.path)) {
        m_startedOnce.insert(item.id);
        // An autostart entry is started, not watched: a one-shot entry has
        // ended by the first look, and that is no failure.
        if (!item.hide) {
            VLOG(Info, QStringLiteral("Started ") + item.name + QStringLiteral(" from its autostart entry"));
            co_return true;
        }
    }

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
                    const RunningApplication app = *found;
                    track(spawn([this, app, lifetime]() { return hideTask(app, lifetime); }));
                }
                co_return true;
            }
        }
        co_await m_clock->sleep(250ms, lifetime);
        if (lifetime.isCancelled())
            co_return false;
    }
    VLOG(Default, QStringLiteral("Application with bundleIdentifier ") + item.bundleIdentifier
                      + QStringLiteral(" did not appear after launch"));
    co_return false;
}

QCoro::Task<> ProcessManager::hideTask(RunningApplication app, CancelToken cancel)
{
    Workspace *workspace = m_workspace;
    Clock *clock = m_clock;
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

void ProcessManager::openURL(const LoginItem &item)
{
    const QUrl url(item.path, QUrl::StrictMode);
    if (!url.isValid() || item.path.isEmpty()) {
        VLOG(Info, QStringLiteral("Invalid URL: ") + CredentialMask::masked(item.path));
        return;
    }
    const OpenResult result = m_workspace->openUrl(url);
    if (!result.ok)
        VLOG(Error, QStringLiteral("Open failed: ") + result.error);
}

void ProcessManager::openDocument(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        VLOG(Error, QStringLiteral("File does not exist"));
        return;
    }
    const OpenResult result = m_workspace->openDocument(path);
    if (!result.ok) {
        VLOG(Error, QStringLiteral("Open failed: ") + result.error);
        return;
    }
    const QString application = result.application.isEmpty() ? QStringLiteral("unknown app") : result.application;
    VLOG(Info, QStringLiteral("Opened ") + QFileInfo(path).fileName() + QStringLiteral(" with ") + application);
}
