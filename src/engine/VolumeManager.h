#pragma once

#include "MountError.h"
#include "RunServices.h"

#include <core/LoginModel.h>
#include <platform/Clock.h>
#include <platform/VolumeMounter.h>

#include <QCoroTask>

#include <memory>
#include <optional>

// Mounts, checks and unmounts the SMB volumes of volume items. It keeps no
// state of its own; the retry policy lives with its caller. Used on the GUI
// thread: mounts run in this process through GIO's main loop and are
// awaited, never blocked on.
//
// A volume is known by one name everywhere: its share name, taken from the
// item's address by volumeName(). The mounted check, the unmount and the
// tile image all go through that rule.
class VolumeManager : public VolumeService
{
public:
    // Mounts through `mounter`, timed on `clock`.
    VolumeManager(std::shared_ptr<VolumeMounter> mounter, Clock *clock);
    ~VolumeManager() override;

    // The name of an item's volume: the share named by its path.
    static QString volumeName(const LoginItem &item);
    // The address to mount for an item's path (scheme matched in any case).
    static QString mountAddress(const QString &itemPath);

    // `volumeName` goes through the same share-name rule, so an item's name,
    // its address or "Share/" all find the share.
    QCoro::Task<bool> isVolumeMounted(QString volumeName) override;
    // The mounter's news of mounts and unmounts.
    void setChangeHandler(std::function<void()> changed) override;

    // Mounts `address` (the smb: prefix is added when missing), racing the
    // mount against `timeout` on the clock. Anything that is not an smb URL
    // is refused before anything is tried.
    QCoro::Task<std::optional<MountError>> mount(QString address, Clock::Duration timeout);
    QCoro::Task<MountResult> mountVolume(QString address, double timeoutSeconds) override;

    // Unmounts the first mounted volume with that share name; every failure
    // is logged, none is thrown.
    QCoro::Task<> unmountVolume(QString volumeName) override;

private:
    std::shared_ptr<VolumeMounter> m_mounter;
    Clock *m_clock;
};
