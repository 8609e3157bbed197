// The Editor's launch-all and stop-all, and the final check after a run.
#include "ProcessManager.h"

#include "VolumeManager.h"

#include <core/Log.h>
#include <platform/Workspace.h>

#include <QFileInfo>

using namespace std::chrono_literals;

QCoro::Task<> ProcessManager::activate(QList<LoginItem> items)
{
    for (const LoginItem &item : items) {
        if (item.skip)
            continue;
        switch (item.kind) {
        case LoginItemKind::Application: {
            const QString identifier = runningIdentifier(item);
            if (isRunning(identifier))
                break;
            // Nothing to look for: started once by this process, not again.
            if (identifier.isEmpty() && m_launchedUnidentified.contains(item.id))
                break;
            if (!co_await launchApplication(item, true))
                VLOG(Info, QStringLiteral("Cannot start application ") + item.name);
            break;
        }
        case LoginItemKind::Volume:
            if (!co_await isVolumeMounted(VolumeManager::volumeName(item)))
                mountVolume(item, 3);
            break;
        case LoginItemKind::Url:
            openURL(item);
            break;
        case LoginItemKind::Document:
        case LoginItemKind::Unknown:
            co_await openDocument(item.path);
            break;
        default:
            break;
        }
    }
}

QCoro::Task<> ProcessManager::stop(QList<LoginItem> items)
{
    for (const LoginItem &item : items) {
        if (item.skip)
            continue;
        if (item.kind == LoginItemKind::Application) {
            const QString identifier = runningIdentifier(item);
            if (identifier.isEmpty())
                continue;
            const QList<RunningApplication> running = m_workspace->runningInstances(identifier);
            if (!running.isEmpty())
                m_workspace->forceTerminateApplication(running.first());
        } else if (item.kind == LoginItemKind::Volume) {
            const QString share = VolumeManager::volumeName(item);
            if (co_await isVolumeMounted(share) && m_volumes)
                co_await m_volumes->unmountVolume(share);
        }
    }
}

QCoro::Task<> ProcessManager::checkRunning()
{
    int retriesLeft = 1;
    while (true) {
        bool allUp = true;
        QList<LoginItem> restarted;
        const QList<ProcessInfoContainer> tiles = m_processInfoContainers;
        for (const ProcessInfoContainer &tile : tiles) {
            const LoginItem &item = tile.loginItem;
            if (!(Settings::Seconds(item.delay) <= maxWaiting()) || item.path.contains(QStringLiteral("/Library/")))
                continue;
            // Never started: its file was missing or did not answer (a
            // stalled share must not be touched again from here).
            if (m_refused.contains(item.id))
                continue;
            if (item.kind == LoginItemKind::Application) {
                const QString identifier = runningIdentifier(item);
                // Without an identifier it cannot be found running; it was
                // launched once, and launching it again would only duplicate it.
                if (identifier.isEmpty() || m_startedOnce.contains(item.id) || isRunning(identifier))
                    continue;
                VLOG(Info, QStringLiteral("Try again to start ") + item.name);
                co_await launchApplication(item, false);
                restarted.append(item);
                allUp = false;
            } else if (item.kind == LoginItemKind::Volume) {
                // Its own retries are still at it; they log how it ends.
                if (m_mounting.contains(item.id) || co_await isVolumeMounted(VolumeManager::volumeName(item)))
                    continue;
                VLOG(Info, QStringLiteral("Try again to mount volume ") + item.name);
                // Still the run's volume: this try's outcome is its outcome.
                awaitOutcome(item.id, m_clock->now() + mountDue(0));
                mountVolume(item, 0);
                allUp = false;
            }
        }
        if (allUp)
            co_return;
        VLOG(Info, QStringLiteral("%1 retries left for running processes").arg(retriesLeft));
        co_await m_clock->sleep(100ms, m_lifetime);
        if (m_lifetime.isCancelled())
            co_return;
        if (retriesLeft == 0) {
            failStillNotRunning(restarted);
            co_return;
        }
        retriesLeft = 0;
    }
}

void ProcessManager::failStillNotRunning(const QList<LoginItem> &restarted)
{
    for (const LoginItem &item : restarted) {
        // Running now, by its own process or an instance a launcher handed
        // over to: the start took after all.
        if (isRunning(runningIdentifier(item)))
            continue;
        VLOG(Error, item.name + QStringLiteral(" is not running after its last start: its program ends at once"));
        // The run's record is written: this outcome still joins it.
        awaitOutcome(item.id, m_clock->now());
        recordFailure(item.id, QStringLiteral("not running after launch"));
    }
}
