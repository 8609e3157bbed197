#include "GioVolumeMounter.h"

#include "LinuxProcessRunner.h"
#include "SmbAddress.h"

#include <QFileInfo>
#include <QUrl>

#include <gio/gio.h>

GioVolumeMounter::GioVolumeMounter(ProcessRunner *runner)
    : GioVolumeMounter(runner, Options{})
{
}

GioVolumeMounter::GioVolumeMounter(ProcessRunner *runner, Options options)
    : m_ownRunner(runner ? nullptr : std::make_unique<LinuxProcessRunner>())
    , m_runner(runner ? runner : m_ownRunner.get())
    , m_options(std::move(options))
{
}

GioVolumeMounter::~GioVolumeMounter() = default;

ProcessRequest GioVolumeMounter::mountRequest(const QString &gioProgram, const QString &address,
                                              std::chrono::milliseconds timeout)
{
    ProcessRequest request;
    request.program = gioProgram;
    // One argv entry; it begins with "smb:", so it is never read as an option.
    request.arguments = {QStringLiteral("mount"), address};
    request.timeout = timeout;
    request.mergeOutput = true;
    return request; // standard input stays empty and is closed
}

ProcessRequest GioVolumeMounter::unmountRequest(const QString &gioProgram, const QString &location,
                                                std::chrono::milliseconds timeout)
{
    ProcessRequest request = mountRequest(gioProgram, location, timeout);
    request.arguments = {QStringLiteral("mount"), QStringLiteral("-u"), location};
    return request;
}

QCoro::Task<ProcessResult> GioVolumeMounter::mount(QString address, std::chrono::milliseconds timeout)
{
    co_return co_await m_runner->run(mountRequest(m_options.gioProgram, address, timeout));
}

QCoro::Task<ProcessResult> GioVolumeMounter::unmount(MountedVolume volume)
{
    co_return co_await m_runner->run(unmountRequest(m_options.gioProgram, volume.location,
                                                    m_options.unmountTimeout));
}

VolumeListing GioVolumeMounter::mountedVolumes()
{
    VolumeListing listing;
    if (m_options.useVolumeMonitor)
        listing.volumes = volumesFromRootUris(volumeMonitorRootUris());
    if (!QFileInfo(m_options.mountInfoPath).isReadable())
        listing.error = QStringLiteral("cannot read ") + m_options.mountInfoPath;
    else
        listing.volumes += volumesFromMountTable(MountTable::read(m_options.mountInfoPath));
    return listing;
}

QList<MountedVolume> GioVolumeMounter::volumesFromRootUris(const QStringList &rootUris)
{
    QList<MountedVolume> volumes;
    for (const QString &uri : rootUris) {
        const QUrl url(uri);
        if (url.scheme() != QLatin1String("smb"))
            continue;
        const QString share = SmbAddress::shareName(uri);
        if (!share.isEmpty())
            volumes.append(MountedVolume{share, uri});
    }
    return volumes;
}

QList<MountedVolume> GioVolumeMounter::volumesFromMountTable(const QList<MountEntry> &entries)
{
    QList<MountedVolume> volumes;
    for (const MountEntry &entry : entries) {
        if (!entry.isSmb())
            continue;
        const QString share = SmbAddress::shareName(MountTable::networkAddress(entry));
        if (!share.isEmpty())
            volumes.append(MountedVolume{share, entry.mountPoint});
    }
    return volumes;
}

QStringList GioVolumeMounter::volumeMonitorRootUris()
{
    QStringList uris;
    GVolumeMonitor *monitor = g_volume_monitor_get();
    if (!monitor)
        return uris;
    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *node = mounts; node; node = node->next) {
        GFile *root = g_mount_get_root(G_MOUNT(node->data));
        if (!root)
            continue;
        if (char *uri = g_file_get_uri(root)) {
            uris << QString::fromUtf8(uri);
            g_free(uri);
        }
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    return uris;
}
