// Mounting network shares with retries; every attempt records a duration.
#include "ProcessManager.h"

#include "VolumeManager.h"

#include <core/Log.h>

using namespace std::chrono_literals;

QCoro::Task<bool> ProcessManager::isVolumeMounted(QString volumeName)
{
    if (!m_volumes)
        co_return false;
    co_return co_await m_volumes->isVolumeMounted(volumeName);
}

bool ProcessManager::isMounting(const QUuid &itemId) const
{
    return m_mounting.contains(itemId);
}

void ProcessManager::mountVolume(const LoginItem &item, int xtraTries)
{
    // One chain of attempts per item: a second one would try the same share
    // at the same moment and count each failure twice.
    if (m_mounting.contains(item.id)) {
        VLOG(Debug, QStringLiteral("Volume ") + item.name + QStringLiteral(" is being mounted already"));
        return;
    }
    m_mounting.insert(item.id);
    const Clock::Duration start = m_clock->now();
    spawn([this, item, start, xtraTries]() { return doMountVolume(item, start, xtraTries); });
}

QCoro::Task<> ProcessManager::doMountVolume(LoginItem item, Clock::Duration start, int xtraTries)
{
    const QString address = item.path.startsWith(QStringLiteral("smb:")) ? item.path
                                                                         : QStringLiteral("smb:") + item.path;
    VolumeService::MountResult result;
    if (m_volumes)
        result = co_await m_volumes->mountVolume(address, 5);
    else
        result.errorDescription = QStringLiteral("Mounting volumes is not available");
    bool engineGoesOn = true;
    QString failure; // why this attempt failed
    if (!result.ok) {
        VLOG(Default, QStringLiteral("Mount error for ") + item.name + QStringLiteral(": ") + result.errorDescription);
        failure = result.errorDescription;
        engineGoesOn = co_await retryMount(item, start, xtraTries);
    } else if (co_await isVolumeMounted(VolumeManager::volumeName(item))) {
        VLOG(Info, QStringLiteral("Volume ") + item.name + QStringLiteral(" mounted successfully"));
        m_mounting.remove(item.id);
    } else {
        VLOG(Default, QStringLiteral("Volume ") + item.name + QStringLiteral(" not visible after mount command"));
        failure = QStringLiteral("Not visible after mounting");
        engineGoesOn = co_await retryMount(item, start, xtraTries);
    }
    // Cancelled at the engine's end, the chain must not touch it again.
    if (!engineGoesOn)
        co_return;
    // The last attempt failed: the volume is not mounted, and has no time.
    const bool gaveUp = !failure.isEmpty() && xtraTries < 1;
    spawn([this, item, start, xtraTries, gaveUp, failure]() -> QCoro::Task<> {
        if (gaveUp)
            recordFailure(item.id, failure);
        else
            recordDelta(item, start, xtraTries);
        co_return;
    });
}

QCoro::Task<bool> ProcessManager::retryMount(LoginItem item, Clock::Duration start, int xtraTries)
{
    if (xtraTries < 1) {
        VLOG(Error, QStringLiteral("Giving up mounting volume ") + item.name + QStringLiteral(": no tries left"));
        m_mounting.remove(item.id);
        co_return true;
    }
    VLOG(Info, QStringLiteral("%1 mounting tries left for volume ").arg(xtraTries) + item.name);
    if (!co_await m_clock->sleep(1s, m_lifetime))
        co_return false; // the engine is going away
    spawn([this, item, start, xtraTries]() { return doMountVolume(item, start, xtraTries - 1); });
    co_return true;
}

void ProcessManager::recordDelta(const LoginItem &item, Clock::Duration start, int xtraTries)
{
    const double ms = (3 - xtraTries) * 1000.0 + std::chrono::duration<double, std::milli>(m_clock->now() - start).count();
    m_startupDeltas.append(StartupDelta{item.id, ms});
}
