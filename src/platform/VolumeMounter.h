#pragma once

#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <functional>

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

// How a mount or an unmount ended. `message` is the system's own text for
// the failure; it never holds a password.
struct VolumeResult
{
    enum class Kind {
        Done,
        NoSuchShare,       // the server answered, the share is not there
        AccessDenied,      // every way of logging in was refused (or none was given)
        ServerUnreachable, // no server answered at that address
        TimedOut,          // stopped at the time-out
        Failed,            // anything else
    };

    Kind kind = Kind::Done;
    QString message;

    bool succeeded() const { return kind == Kind::Done; }
    static VolumeResult done() { return {}; }
    static VolumeResult failed(Kind kind, const QString &message) { return {kind, message}; }

    friend bool operator==(const VolumeResult &, const VolumeResult &) = default;
};
Q_DECLARE_METATYPE(VolumeResult)

// Mounts and unmounts SMB shares and lists the mounted ones.
class VolumeMounter
{
public:
    virtual ~VolumeMounter();

    // `address` is a validated smb URL (SmbAddress::validated); the attempt
    // is given up once `timeout` has passed. The time-out bounds the server:
    // while the user is asked for a password it stands still.
    virtual QCoro::Task<VolumeResult> mount(QString address, std::chrono::milliseconds timeout) = 0;

    // The time the user has spent on the questions of the mount of
    // `address` under way, and whether one is open now: what its time-out
    // does not count.
    struct AskingTime
    {
        bool asking = false;
        std::chrono::milliseconds spent{0};
    };
    virtual AskingTime askingTime(const QString &address) const;
    virtual VolumeListing mountedVolumes() = 0;
    virtual QCoro::Task<VolumeResult> unmount(MountedVolume volume) = 0;

    // The mounted volumes once what lists them is ready (mountedVolumes()
    // at once unless a mounter says otherwise).
    virtual QCoro::Task<VolumeListing> listVolumes();
    // `changed` is called from the event loop whenever a volume may have
    // been mounted or unmounted, by anyone; it replaces an earlier one, and
    // an empty one stops the calls. Nothing is called unless a mounter says so.
    virtual void setChangeHandler(std::function<void()> changed);
};
