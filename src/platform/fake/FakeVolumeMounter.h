#pragma once

#include "VolumeMounter.h"

#include <QObject>

// Records mounts and unmounts and answers from queued results (default: a
// plain exit 0). A successful mount makes its share visible when
// `mountMakesVisible` is set. While `held`, every mount waits until the test
// releases it by its number (0 for the first mount).
class FakeVolumeMounter : public QObject, public VolumeMounter
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<ProcessResult> mount(QString address, std::chrono::milliseconds timeout) override;
    VolumeListing mountedVolumes() override;
    QCoro::Task<ProcessResult> unmount(MountedVolume volume) override;

    static ProcessResult exited(int exitCode, const QByteArray &output = {});

    QStringList mountAddresses;
    QList<std::chrono::milliseconds> mountTimeouts;
    QList<MountedVolume> unmounted;
    QList<ProcessResult> mountResults;
    QList<ProcessResult> unmountResults;
    QList<MountedVolume> volumes;
    QString listingError;
    bool mountMakesVisible = false;
    bool held = false;
    int listings = 0;

    void release(int mount) { Q_EMIT released(mount); }

Q_SIGNALS:
    void released(int mount);
};
