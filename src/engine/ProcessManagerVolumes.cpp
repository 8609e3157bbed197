// Mounting network shares with retries; a chain ends with one outcome: the
// time it took to mount, or the failure of its last attempt.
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
    // Counted from here, unless the run tries its volume once more (the
    // final check): its tries go on counting.
    if (!m_awaiting.contains(item.id) || !m_mountAttempts.contains(item.id))
        m_mountAttempts.insert(item.id, 0);
    const Clock::Duration start = m_clock->now();
    spawn([this, item, start, xtraTries]() { return doMountVolume(item, start, xtraTries); });
}

QCoro::Task<> ProcessManager::doMountVolume(LoginItem item, Clock::Duration start, int xtraTries)
{
    const QString address = item.path.startsWith(QStringLiteral("smb:")) ? item.path
                                                                         : QStringLiteral("smb:") + item.path;
    const int attempt = ++m_mountAttempts[item.id];
    // Each attempt sets how long the run still waits for the volume's outcome.
    if (m_awaiting.contains(item.id))
        awaitOutcome(item.id, m_clock->now() + mountDue(xtraTries));
    VolumeService::MountResult result;
    if (m_volumes)
        result = co_await m_volumes->mountVolume(address, double(kMountTimeout.count()));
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
    // A failed attempt that is tried again is no outcome; the last one that
    // failed is: the volume is not mounted, and has no time.
    if (!failure.isEmpty() && xtraTries >= 1)
        co_return;
    const bool gaveUp = !failure.isEmpty();
    const QString reason = attempt == 1 ? failure
                                        : QStringLiteral("gave up after %1 tries: %2").arg(attempt).arg(failure);
    spawn([this, item, start, xtraTries, gaveUp, reason]() -> QCoro::Task<> {
        if (gaveUp)
            recordFailure(item.id, reason);
        else
            recordDelta(item, start, xtraTries);
        co_return;
    });
}

Clock::Duration ProcessManager::mountDue(int xtraTries) const
{
    // Every attempt, its check and the pause after it; a second to spare.
    const auto perAttempt = kMountTimeout + kMountPause + std::chrono::seconds(1);
    return std::chrono::duration_cast<Clock::Duration>(perAttempt * (std::max(xtraTries, 0) + 1));
}

Clock::Duration ProcessManager::scriptDue() const
{
    // The time-out, the runner's stop after it, and the engine's grace.
    return std::chrono::duration_cast<Clock::Duration>(timeOutForScript() + kStopGrace + std::chrono::seconds(1));
}

QCoro::Task<bool> ProcessManager::retryMount(LoginItem item, Clock::Duration start, int xtraTries)
{
    if (xtraTries < 1) {
        VLOG(Error, QStringLiteral("Giving up mounting volume ") + item.name + QStringLiteral(": no tries left"));
        m_mounting.remove(item.id);
        co_return true;
    }
    VLOG(Info, QStringLiteral("%1 mounting tries left for volume ").arg(xtraTries) + item.name);
    if (!co_await m_clock->sleep(kMountPause, m_lifetime))
        co_return false; // the engine is going away
    spawn([this, item, start, xtraTries]() { return doMountVolume(item, start, xtraTries - 1); });
    co_return true;
}

void ProcessManager::recordDelta(const LoginItem &item, Clock::Duration start, int xtraTries)
{
    const double ms = (3 - xtraTries) * 1000.0 + std::chrono::duration<double, std::milli>(m_clock->now() - start).count();
    takeDelta(item.id, ms);
}
