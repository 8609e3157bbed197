#pragma once

#include <core/LoginModel.h>
#include <platform/FileWorkers.h>

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QSet>
#include <QUuid>

class FaviconService;
class IconCache;
class UserDefaults;
struct MountEntry;

// The small icon of a Login Item, for the item rows and the startup-times
// sheet. Never blocks: file icons are looked up on a worker thread and
// favicons fetched from the favicon service; until then a stand-in icon is
// returned, and the real one is announced through iconChanged.
class AppImage : public QObject
{
    Q_OBJECT
public:
    // `favicons` is shared by the images of one Editor and must outlive them.
    AppImage(IconCache *cache, UserDefaults *defaults, FaviconService *favicons, QObject *parent = nullptr);
    ~AppImage() override;

    QIcon icon(const LoginItem &item);
    // "This item is not available on this computer." for an item whose file
    // is known to be missing, else empty.
    QString toolTip(const LoginItem &item) const;

    // The mount table consulted for volumes (tests give a file of their own).
    void setMountInfoPath(const QString &path);
    // How long a file found missing, or found with its icon cached, goes
    // before it is looked for again (10 s; tests shorten it).
    void setRecheckInterval(qint64 ms);
    // The mount point of an SMB volume address ("smb://server/share"), when
    // that share is mounted (a kernel mount or a GVfs share); else empty.
    // Lists GVfs's mount, which may stall: icon() asks a worker instead.
    QString mountPointFor(const QString &address);

    // Stand-ins drawn here, so they exist whatever the icon theme lacks.
    static QIcon missingIcon();
    static QIcon linkIcon();
    static QIcon volumeIcon();
    static QIcon unknownVolumeIcon();
    static QIcon loadingIcon(); // while a favicon is on its way

    static constexpr const char *missingToolTip = "This item is not available on this computer.";

    // What the file system says about an item's file, gathered on a worker.
    struct Resolved
    {
        bool exists = false;
        QStringList themedNames;
        QString iconFile;
        QImage image; // the icon file's, read on the worker
    };

Q_SIGNALS:
    void iconChanged(const QUuid &itemId);

private:
    QIcon fileIcon(const LoginItem &item, const QString &path);
    QIcon webIcon(const LoginItem &item);
    void lookFor(const LoginItem &item, const QString &path);
    void resolve(const QString &path, bool application);
    const QList<MountEntry> &mounts();
    // A volume's mount point as last found by a worker ("" not mounted;
    // nothing: not known yet); asks again when that answer is old.
    std::optional<QString> knownMountPoint(const LoginItem &item);
    // Await a worker's answer and apply it, unless this is gone by then.
    QCoro::Task<> awaitMountPoint(QString address, FileWorkers::Job<QString> job);
    QCoro::Task<> awaitResolved(QString path, FileWorkers::Job<Resolved> job);

    struct Stalled
    {
        FileWorkers::Job<Resolved> job;
        qint64 since = 0;
    };
    struct VolumePoint
    {
        QString mountPoint;
        qint64 askedAt = 0;
    };

    IconCache *m_cache;
    UserDefaults *m_defaults;
    FaviconService *m_faviconService;
    QString m_mountInfoPath;
    QList<MountEntry> *m_mounts = nullptr;
    QElapsedTimer m_mountsRead;
    QElapsedTimer m_clock;
    QHash<QString, QSet<QUuid>> m_waiting;   // path -> items shown while it resolves
    QHash<QString, QString> m_waitingNames;  // path -> the name to log when it is missing
    QHash<QString, qint64> m_missing;        // path -> when it was found missing
    QHash<QString, Stalled> m_stalled;       // path -> a look-up that did not answer in time
    QHash<QString, VolumePoint> m_volumePoints;   // volume address -> where it is mounted
    QHash<QString, QSet<QUuid>> m_volumeWaiting;  // volume address -> items shown while it is found
    QHash<QString, FileWorkers::Job<QString>> m_volumeJobs; // volume address -> its last look-up
    QHash<QString, qint64> m_verified;       // path -> when it was last found
    qint64 m_recheckMs;
    QHash<QString, QSet<QUuid>> m_favicons;  // host -> items waiting for its icon (or its retry)
};
