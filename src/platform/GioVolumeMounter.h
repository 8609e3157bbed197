#pragma once

#include "MountTable.h"
#include "VolumeMounter.h"

#include <memory>

// SMB through GVfs: `gio mount <address>` with its standard input closed, so
// a share that needs a password fails instead of waiting for one; the mounted
// shares from GIO's volume monitor (GVfs mounts) and from the kernel's mount
// table (cifs and smb3 mounts); `gio mount -u` to unmount.
class GioVolumeMounter : public VolumeMounter
{
public:
    struct Options
    {
        QString gioProgram = QStringLiteral("gio");
        QString mountInfoPath = MountTable::defaultPath();
        bool useVolumeMonitor = true;
        std::chrono::milliseconds unmountTimeout{30000};
    };

    // Without a runner of the caller's, a LinuxProcessRunner of its own.
    explicit GioVolumeMounter(ProcessRunner *runner = nullptr);
    GioVolumeMounter(ProcessRunner *runner, Options options);
    ~GioVolumeMounter() override;

    QCoro::Task<ProcessResult> mount(QString address, std::chrono::milliseconds timeout) override;
    VolumeListing mountedVolumes() override;
    QCoro::Task<ProcessResult> unmount(MountedVolume volume) override;

    // The commands, as argv lists.
    static ProcessRequest mountRequest(const QString &gioProgram, const QString &address,
                                       std::chrono::milliseconds timeout);
    static ProcessRequest unmountRequest(const QString &gioProgram, const QString &location,
                                         std::chrono::milliseconds timeout);

    // Mounted SMB shares among GIO mount roots ("smb://host/share/") and
    // among the kernel's mounts.
    static QList<MountedVolume> volumesFromRootUris(const QStringList &rootUris);
    static QList<MountedVolume> volumesFromMountTable(const QList<MountEntry> &entries);
    // The root URIs of the mounts GIO's volume monitor knows (GUI thread).
    static QStringList volumeMonitorRootUris();

private:
    std::unique_ptr<ProcessRunner> m_ownRunner;
    ProcessRunner *m_runner;
    Options m_options;
};
