#include "FakeVolumeMounter.h"

#include "SmbAddress.h"

#include <QCoroSignal>

ProcessResult FakeVolumeMounter::exited(int exitCode, const QByteArray &output)
{
    ProcessResult result;
    result.outcome = ProcessOutcome::Exited;
    result.exitCode = exitCode;
    result.standardOutput = output;
    return result;
}

QCoro::Task<ProcessResult> FakeVolumeMounter::mount(QString address, std::chrono::milliseconds timeout)
{
    const int number = int(mountAddresses.size());
    mountAddresses.append(address);
    mountTimeouts.append(timeout);
    const ProcessResult result = mountResults.isEmpty() ? exited(0) : mountResults.takeFirst();
    while (held) {
        if (co_await qCoro(this, &FakeVolumeMounter::released) == number)
            break;
    }
    if (mountMakesVisible && result.succeeded())
        volumes.append(MountedVolume{SmbAddress::shareName(address), address});
    co_return result;
}

VolumeListing FakeVolumeMounter::mountedVolumes()
{
    ++listings;
    return VolumeListing{volumes, listingError};
}

QCoro::Task<ProcessResult> FakeVolumeMounter::unmount(MountedVolume volume)
{
    unmounted.append(volume);
    const ProcessResult result = unmountResults.isEmpty() ? exited(0) : unmountResults.takeFirst();
    if (result.succeeded())
        volumes.removeOne(volume);
    co_return result;
}
