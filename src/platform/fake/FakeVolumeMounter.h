#pragma once

#include <platform/VolumeMounter.h>

#include <QHash>
#include <QObject>

// Records mounts and unmounts and answers from queued results (default:
// done). A successful mount makes its share visible when
// `mountMakesVisible` is set. While `held`, every mount waits until the test
// releases it by its number (0 for the first mount). A mount that makes
// its share visible and a successful unmount tell the change handler.
class FakeVolumeMounter : public QObject, public VolumeMounter
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<VolumeResult> mount(QString address, std::chrono::milliseconds timeout) override;
    VolumeListing mountedVolumes() override;
    QCoro::Task<VolumeResult> unmount(MountedVolume volume) override;
    void setChangeHandler(std::function<void()> changed) override { m_changed = std::move(changed); }
    // What the test says of the user's questions, by address.
    AskingTime askingTime(const QString &address) const override { return asking.value(address); }
    // What a volume monitor does when the mounts change (from the event loop).
    void announceChange();

    QStringList mountAddresses;
    QList<std::chrono::milliseconds> mountTimeouts;
    QList<MountedVolume> unmounted;
    QList<VolumeResult> mountResults;
    QList<VolumeResult> unmountResults;
    QList<MountedVolume> volumes;
    QString listingError;
    bool mountMakesVisible = false;
    bool held = false;
    int listings = 0;
    QHash<QString, AskingTime> asking;

    void release(int mount) { Q_EMIT released(mount); }

Q_SIGNALS:
    void released(int mount);

private:
    std::function<void()> m_changed;
};
