#pragma once

#include "MountTable.h"
#include "SmbCredentials.h"
#include "VolumeMounter.h"

#include <QDeadlineTimer>
#include <QHash>

#include <memory>

typedef struct _GError GError;

// SMB through GVfs, in this process: g_file_mount_enclosing_volume with a
// mount operation that answers the server's log-in questions itself, so no
// password ever reaches a command line. The answers, in order: the keyring's
// entry for the share, the user and password of the address, a guest log-in
// where the server offers one, then the user (CredentialPrompt) when there
// is one to ask; a refused answer moves on to the next. An attempt that
// runs out of time after it answered leaves its answer for the retries of
// that share and user, which give it first (in memory, for two minutes;
// dropped once the server turns it down). Only this mounter answers, however long
// the keyring or the user takes: the mount's time-out bounds the server and
// stands still while the user is asked. A question the user turns down is not asked again for that
// share for a while, so the retries of one mount do not bring it back at
// once. The mounted shares come from GIO's volume monitor (GVfs mounts),
// made once per process off the GUI thread, and from the kernel's mount
// table (cifs and smb3 mounts); both tell when they change. Unmounting goes
// through GIO as well.
class GioVolumeMounter : public VolumeMounter
{
public:
    struct Options
    {
        QString mountInfoPath = MountTable::defaultPath();
        bool useVolumeMonitor = true;
        // Changes of the kernel's mount table are told too; off, only GIO's
        // volume monitor tells (a test of that monitor, on a machine whose
        // mount table others change).
        bool hearMountTable = true;
        std::chrono::milliseconds unmountTimeout{30000};
        // Not owned; null: no questions asked. The prompt must outlive the mounter.
        CredentialPrompt *prompt = nullptr;
        // Not owned; null: no keyring, so nothing is looked up or remembered.
        SecretStore *secrets = nullptr;
        // Not owned; times how long an answer stays kept for the retries.
        // Null: real time.
        Clock *clock = nullptr;
    };

    GioVolumeMounter();
    explicit GioVolumeMounter(Options options);
    ~GioVolumeMounter() override;

    QCoro::Task<VolumeResult> mount(QString address, std::chrono::milliseconds timeout) override;
    AskingTime askingTime(const QString &address) const override;
    // At once; the first one made before the volume monitor is ready waits
    // for it on this thread.
    VolumeListing mountedVolumes() override;
    QCoro::Task<VolumeResult> unmount(MountedVolume volume) override;
    // Waits for the volume monitor (a few seconds at most; then the kernel's
    // mounts only, with an error).
    QCoro::Task<VolumeListing> listVolumes() override;
    // Called on mount-added and mount-removed of GIO's volume monitor and
    // when the kernel's mount table changes (unless told not to), once
    // something has listed.
    void setChangeHandler(std::function<void()> changed) override;

    void setPrompt(CredentialPrompt *prompt) { m_options.prompt = prompt; }
    const Options &options() const { return m_options; }

    // How a GIO error reads as a mount result. `refusedLogIn`: the server
    // turned down at least one answer to its log-in question.
    static VolumeResult resultFromError(const GError *error, bool refusedLogIn);

    // Mounted SMB shares among GIO mount roots ("smb://host/share/") and
    // among the kernel's mounts.
    static QList<MountedVolume> volumesFromRootUris(const QStringList &rootUris);
    static QList<MountedVolume> volumesFromMountTable(const QList<MountEntry> &entries);
    // The root URIs of the mounts GIO's volume monitor knows (GUI thread).
    static QStringList volumeMonitorRootUris();

private:
    VolumeListing listMountTable() const;

    int m_listener = 0;
    std::shared_ptr<QHash<QString, QDeadlineTimer>> m_declined = std::make_shared<QHash<QString, QDeadlineTimer>>();
    std::shared_ptr<SmbAnswerCache> m_earlier;
    // Of the mounts under way, by address: the user's time on their questions.
    std::shared_ptr<QHash<QString, AskingTime>> m_askingTimes = std::make_shared<QHash<QString, AskingTime>>();
    SecretStore *m_secrets;
    Options m_options;
};
