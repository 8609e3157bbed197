#pragma once

#include "ProcessRunner.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

// A mounted SMB volume.
struct MountedVolume
{
    QString shareName; // the share, percent-decoded (SmbAddress::shareName)
    QString location;  // what unmounting takes: a GVfs root URI or a mount point

    friend bool operator==(const MountedVolume &, const MountedVolume &) = default;
};

struct VolumeListing
{
    QList<MountedVolume> volumes;
    QString error; // a source that could not be read; the others are listed
};

// Mounts and unmounts SMB shares and lists the mounted ones. Mount and
// unmount never prompt: without stored credentials they fail.
class VolumeMounter
{
public:
    virtual ~VolumeMounter();

    // `address` is a validated smb URL (SmbAddress::validated); the tool is
    // stopped once `timeout` has passed.
    virtual QCoro::Task<ProcessResult> mount(QString address, std::chrono::milliseconds timeout) = 0;
    virtual VolumeListing mountedVolumes() = 0;
    virtual QCoro::Task<ProcessResult> unmount(MountedVolume volume) = 0;
};
