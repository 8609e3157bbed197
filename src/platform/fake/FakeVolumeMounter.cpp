/*
 * Plays a volume mounter whose results, delays and visible volumes the test controls. Mounts and
 * unmounts change the volumes list that mountedVolumes() returns, and changes are announced from
 * the event loop.
 */
#include "FakeVolumeMounter.h"

#include <platform/SmbAddress.h>

#include <QCoroSignal>

QCoro::Task<VolumeResult> FakeVolumeMounter::mount(QString address, std::chrono::milliseconds timeout)
{
    // The count before appending is this mount's number, so the first is 0.
    const int number = int(mountAddresses.size());
    mountAddresses.append(address);
    mountTimeouts.append(timeout);
    // Taken before any wait, so releasing mounts out of order does not swap their results.
    const VolumeResult result = mountResults.isEmpty() ? VolumeResult::done() : mountResults.takeFirst();
    // Each release wakes all waiting mounts; those with another number wait again. Clearing held
    // wakes none by itself: they notice it at the next release, whatever its number.
    while (held) {
        if (co_await qCoro(this, &FakeVolumeMounter::released) == number)
            break;
    }
    if (mountMakesVisible && result.succeeded()) {
        volumes.append(MountedVolume{SmbAddress::shareName(address), address});
        announceChange();
    }
    co_return result;
}

VolumeListing FakeVolumeMounter::mountedVolumes()
{
    ++listings;
    return VolumeListing{volumes, listingError};
}

QCoro::Task<VolumeResult> FakeVolumeMounter::unmount(MountedVolume volume)
{
    unmounted.append(volume);
    const VolumeResult result = unmountResults.isEmpty() ? VolumeResult::done() : unmountResults.takeFirst();
    // Unmounting a volume that is not listed can succeed, but announces nothing.
    if (result.succeeded() && volumes.removeOne(volume))
        announceChange();
    co_return result;
}

void FakeVolumeMounter::announceChange()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The handler is looked up when the event runs, so one set after the announcement
            // still gets it.
            if (m_changed)
                m_changed();
        },
        Qt::QueuedConnection);
}
