/*
 * Mounts, looks up and unmounts SMB shares through a VolumeMounter, reducing names and addresses
 * to share names so that they can be compared. A mount is a race between runMountTool() and a
 * timer on the clock: both write to one shared MountRace, and the side that decides it wakes the
 * waiting coroutine. The coroutines take what they need from the members before they suspend,
 * because the manager may be gone when they resume.
 */
#include "VolumeManager.h"

#include <core/Log.h>
#include <platform/SmbAddress.h>

#include <QCoreApplication>
#include <QUrl>

#include <coroutine>

namespace {

// The mount and the time-out race; whichever ends first decides. The loser
// is not waited for: a late result is dropped, and the mounter gives the
// mount up itself at the same time-out.
struct MountRace
{
    // At most one of `result` and `timedOut` is ever set, since each side checks decided() before
    // it writes.
    std::optional<VolumeResult> result;
    bool timedOut = false;
    std::coroutine_handle<> waiter;

    bool decided() const { return result.has_value() || timedOut; }
    void wake()
    {
        // There is no waiter when the mount ends before mount() reaches its co_await; decided()
        // tells it so there. Otherwise the handle is taken out as it is queued, so a second call
        // could not resume the coroutine twice.
        if (!waiter)
            return;
        // Resumed from the event loop, never from inside the other side.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = std::exchange(waiter, {})] { handle.resume(); },
            Qt::QueuedConnection);
    }
};

// Holds a plain pointer: GCC 12 destroys a co_await operand twice, which a
// shared_ptr member would not survive. The caller keeps the race alive.
struct RaceAwaiter
{
    MountRace *race;
    // True skips the suspension: wake() has then already run without a waiter, and no later call
    // would resume the coroutine.
    bool await_ready() const noexcept { return race->decided(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

// The parameters are taken by value so that they live in this coroutine's own frame: it may still
// be waiting for the mounter after mount() has returned with a time-out.
QCoro::Task<> runMountTool(std::shared_ptr<MountRace> race, std::shared_ptr<VolumeMounter> mounter, QString address,
                           std::chrono::milliseconds timeout)
{
    VolumeResult result = co_await mounter->mount(address, timeout);
    if (race->decided())
        co_return;
    race->result = std::move(result);
    race->wake();
}

// The address and its password never reach the log.
QString withoutPassword(QString text, const QString &address)
{
    const QUrl url(address);
    const QString password = url.password(QUrl::FullyDecoded);
    // Replacing an empty string would put asterisks between all the characters of the text.
    if (password.isEmpty())
        return text;
    // The text may hold the password as the URL spells it or in clear, so both forms are masked.
    // The encoded form goes first: with the password "%", written "%25", masking the clear form
    // first would turn "%25" into "****25" and leave part of it behind.
    text.replace(url.password(QUrl::FullyEncoded), QStringLiteral("****"));
    return text.replace(password, QStringLiteral("****"));
}

} // namespace

VolumeManager::VolumeManager(std::shared_ptr<VolumeMounter> mounter, Clock *clock)
    : m_mounter(std::move(mounter))
    , m_clock(clock)
{
}

VolumeManager::~VolumeManager() = default;

QString VolumeManager::volumeName(const LoginItem &item)
{
    return SmbAddress::shareName(item.path);
}

QString VolumeManager::mountAddress(const QString &itemPath)
{
    return SmbAddress::fromItemPath(itemPath);
}

QCoro::Task<bool> VolumeManager::isVolumeMounted(QString volumeName)
{
    const QString share = SmbAddress::shareName(volumeName);
    // Only locals from here on: the listing may wait for the volume monitor.
    const std::shared_ptr<VolumeMounter> mounter = m_mounter;
    const VolumeListing listing = co_await mounter->listVolumes();
    // A listing error is only logged; the volumes that came with the listing are still searched.
    if (!listing.error.isEmpty())
        VLOG(Error, QStringLiteral("Error checking volumes directory: ") + listing.error);
    if (share.isEmpty())
        co_return false;
    for (const MountedVolume &volume : listing.volumes) {
        if (SmbAddress::sameShare(share, volume.shareName))
            co_return true;
    }
    co_return false;
}

void VolumeManager::setChangeHandler(std::function<void()> changed)
{
    m_mounter->setChangeHandler(std::move(changed));
}

QCoro::Task<std::optional<MountError>> VolumeManager::mount(QString address, Clock::Duration timeout)
{
    const std::optional<QString> validated = SmbAddress::validated(SmbAddress::fromItemPath(address));
    if (!validated)
        co_return MountError::launchFailed(QStringLiteral("Not an SMB address"));

    // Only locals from here on: the caller may go away while the tool runs.
    Clock *clock = m_clock;
    auto race = std::make_shared<MountRace>();
    // A fraction of a millisecond is rounded up, so the mounter's limit is not cut shorter than
    // the one asked for; a negative time-out becomes 0.
    const auto timeoutMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Clock::Duration::zero()));
    // The task is not awaited: a QCoro task starts at once and runs on when its Task object is
    // dropped. It may therefore have decided the race before the next line, and then no timer is
    // needed.
    runMountTool(race, m_mounter, *validated, timeoutMs);

    if (!race->decided()) {
        // The time-out bounds the server: the time the user spends on a
        // password question is given back, and while one is open the race
        // waits.
        struct Guard
        {
            std::shared_ptr<MountRace> race;
            std::shared_ptr<VolumeMounter> mounter;
            QString address;
            Clock *clock;
            Clock::Duration timeout;
            std::chrono::milliseconds credited{0};
            int timer = 0;
            // Static, with the guard passed as a shared_ptr, so that the callback can hold a copy
            // and keep the guard alive until the shot has run. `timer` is overwritten by each new
            // shot, which leaves mount() the one that is pending.
            static void arm(const std::shared_ptr<Guard> &guard, Clock::Duration after)
            {
                guard->timer = guard->clock->singleShot(after, nullptr, [guard] {
                    if (guard->race->decided())
                        return;
                    const VolumeMounter::AskingTime asked = guard->mounter->askingTime(guard->address);
                    // An open question does not end the race; the next look comes a full time-out
                    // later.
                    if (asked.asking) {
                        arm(guard, guard->timeout);
                        return;
                    }
                    // `spent` is taken as a running total and `credited` as the part already given
                    // back. With a time-out of 10 s and 4 s spent on a question, the shot at 10 s
                    // arms another for 4 s; at 14 s the total is still 4 s, so the race times out.
                    // Had a second question raised it to 7 s, 3 s more would follow.
                    if (asked.spent > guard->credited) {
                        const auto more = asked.spent - guard->credited;
                        guard->credited = asked.spent;
                        arm(guard, std::chrono::duration_cast<Clock::Duration>(more));
                        return;
                    }
                    guard->race->timedOut = true;
                    guard->race->wake();
                });
            }
        };
        auto guard = std::make_shared<Guard>(Guard{race, m_mounter, *validated, clock, timeout});
        Guard::arm(guard, timeout);
        co_await RaceAwaiter{race.get()};
        // After a time-out the last shot has already run; only a mount that finished first leaves
        // one pending.
        if (!race->timedOut)
            clock->cancelTimer(guard->timer);
    }
    if (race->timedOut)
        co_return MountError::timedOut();
    // Without a time-out the race can only have been decided by a result, so the optional holds a
    // value here.
    co_return MountError::fromVolumeResult(*race->result);
}

QCoro::Task<VolumeService::MountResult> VolumeManager::mountVolume(QString address, double timeoutSeconds)
{
    const std::optional<MountError> error = co_await mount(address, Clock::fromSeconds(timeoutSeconds));
    if (!error)
        co_return MountResult{true, {}};
    // The system's own text goes to the log with the password masked, while the caller gets the
    // localized description.
    if (!error->text.isEmpty())
        VLOG(Debug, QStringLiteral("The system said: ") + withoutPassword(error->text, address));
    co_return MountResult{false, error->localizedDescription()};
}

QCoro::Task<> VolumeManager::unmountVolume(QString volumeName)
{
    const QString share = SmbAddress::shareName(volumeName);
    if (share.isEmpty()) {
        VLOG(Info, QStringLiteral("Cannot extract volume name from ") + volumeName);
        co_return;
    }
    const std::shared_ptr<VolumeMounter> mounter = m_mounter;
    const VolumeListing listing = co_await mounter->listVolumes();
    if (!listing.error.isEmpty())
        VLOG(Error, QStringLiteral("Error checking volumes directory: ") + listing.error);
    // The listing is a local kept in the coroutine frame, so the loop can suspend at the unmount
    // and go on with the same list.
    for (const MountedVolume &volume : listing.volumes) {
        if (!SmbAddress::sameShare(share, volume.shareName))
            continue;
        const VolumeResult result = co_await mounter->unmount(volume);
        const std::optional<MountError> error = MountError::fromVolumeResult(result);
        // The first success ends the search; after a failure the loop goes on to any further
        // volume with the same share name.
        if (!error)
            co_return;
        const QString why = error->text.isEmpty() ? error->localizedDescription() : error->text;
        VLOG(Info, QStringLiteral("Error getting volume name for ") + volume.location + QStringLiteral(": ") + why);
    }
    VLOG(Info, QStringLiteral("Volume '") + share + QStringLiteral("' not found to unmount"));
}
