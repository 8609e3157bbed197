#include "AppImage.h"

#include "FaviconService.h"

#include <core/IconCache.h>
#include <core/Log.h>
#include <core/Settings.h>
#include <platform/FileProbe.h>
#include <platform/FileWorkers.h>
#include <platform/KeyFilePtr.h>
#include <platform/MimeDetector.h>
#include <platform/MountTable.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

namespace {

// A missing file is looked for again after this long, so an item whose
// program is installed later gets its icon without a restart; a file whose
// icon is cached is looked for again as often, so a program removed later
// shows as missing.
constexpr qint64 missingRecheckMs = 10000;
// Used twice: for the table that mounts() keeps, and for the mount point that knownMountPoint()
// has for an address.
constexpr qint64 mountTableAgeMs = 2000;
// Desktop entries are a few kilobytes.
constexpr qint64 maxEntryBytes = 1024 * 1024;

using Resolved = AppImage::Resolved;

// Notes an icon's names or its file and loads nothing yet. Null, or an icon of another kind,
// leaves resolved as it was.
void collect(GIcon *icon, Resolved &resolved)
{
    if (!icon)
        return;
    if (G_IS_THEMED_ICON(icon)) {
        // The array ends with a null and belongs to the icon, so it is not freed. The path further
        // down is a copy of its own and needs g_free().
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        for (; names && *names; ++names)
            resolved.themedNames.append(QString::fromUtf8(*names));
    } else if (G_IS_FILE_ICON(icon)) {
        GFile *file = g_file_icon_get_file(G_FILE_ICON(icon));
        // A GFile without a local path gives null here, and iconFile stays empty.
        if (gchar *path = g_file_get_path(file)) {
            resolved.iconFile = QString::fromUtf8(path);
            g_free(path);
        }
    }
}

// An application's desktop entry, read as a regular file only.
GDesktopAppInfo *desktopAppInfo(const QString &path)
{
    const std::optional<QByteArray> bytes = FileProbe::readRegular(path, maxEntryBytes);
    if (!bytes)
        return nullptr;
    KeyFilePtr keyFile(g_key_file_new());
    if (!g_key_file_load_from_data(keyFile.get(), bytes->constData(), gsize(bytes->size()), G_KEY_FILE_NONE, nullptr))
        return nullptr;
    // The caller owns the object and has to unref it. GIO gives null for an entry it does not
    // accept; resolveOffThread() then falls back to the file's own icon.
    return g_desktop_app_info_new_from_keyfile(keyFile.get());
}

// Runs on a worker and touches no member of AppImage, so it may end after the object is gone. An
// application's own icon is preferred, then the one GIO has for the file; the MIME type's names
// are added at the end as a further fallback.
Resolved resolveOffThread(const QString &path, bool application)
{
    Resolved resolved;
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone. isSymLink() keeps such an
    // item from being shown as missing.
    resolved.exists = !path.isEmpty() && (info.exists() || info.isSymLink());
    if (!resolved.exists)
        return resolved;
    const FileStatus status = FileProbe::status(path);
    if (status.isSpecial()) {
        // A FIFO, a device or a socket is never opened: its type's icon only.
        resolved.themedNames += MimeDetector::iconNames(MimeDetector::contentType(path));
        return resolved;
    }
    // GIO wants the path in the file system's own bytes, which need not be UTF-8.
    const QByteArray local = QFile::encodeName(path);
    // Only an item of the application kind shows its entry's icon. Another item that points to a
    // .desktop file goes on to GIO's icon for the file.
    if (application && path.endsWith(QLatin1String(".desktop"))) {
        if (GDesktopAppInfo *app = desktopAppInfo(path)) {
            collect(g_app_info_get_icon(G_APP_INFO(app)), resolved);
            g_object_unref(app);
        }
    }
    // Also reached by an application whose entry could not be read or names no icon.
    if (resolved.themedNames.isEmpty() && resolved.iconFile.isEmpty()) {
        GFile *file = g_file_new_for_path(local.constData());
        if (GFileInfo *fileInfo = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE,
                                                    nullptr, nullptr)) {
            // The icon belongs to fileInfo, so it has to be collected before the unref.
            collect(g_file_info_get_icon(fileInfo), resolved);
            g_object_unref(fileInfo);
        }
        g_object_unref(file);
    }
    // Read here, not by QIcon on the GUI thread; a FIFO named as the icon is
    // refused unopened.
    if (!resolved.iconFile.isEmpty())
        resolved.image = IconCache::readImage(resolved.iconFile);
    // The shared MIME database's names, for themes that lack GIO's.
    resolved.themedNames += MimeDetector::iconNames(MimeDetector::contentType(path));
    return resolved;
}

// Where an SMB share is mounted: a kernel mount, or a folder of GVfs's FUSE
// mount (whose listing can stall with the share).
QString findMountPoint(const QString &address, const QList<MountEntry> &mounts)
{
    const QUrl wanted(address);
    if (wanted.scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) != 0 || wanted.host().isEmpty())
        return {};
    const auto same = [&wanted](const QString &other) {
        const QUrl url(other);
        return url.host().compare(wanted.host(), Qt::CaseInsensitive) == 0
            && QDir::cleanPath(url.path()).compare(QDir::cleanPath(wanted.path()), Qt::CaseInsensitive) == 0;
    };
    for (const MountEntry &entry : mounts) {
        if (entry.isSmb() && same(MountTable::networkAddress(entry)))
            return entry.mountPoint;
        // GVfs keeps every share in a folder of its FUSE mount.
        if (entry.fsType.startsWith(QLatin1String("fuse.gvfs"))) {
            // This listing can block. icon() gets here through a worker job, while mountPointFor()
            // does it in the caller's thread.
            const QDir gvfs(entry.mountPoint);
            const QStringList shares = gvfs.entryList({QStringLiteral("smb-share:*")}, QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &share : shares) {
                if (same(MountTable::addressFromGvfsName(share)))
                    return gvfs.filePath(share);
            }
        }
    }
    // Empty means that no mount matches. awaitMountPoint() keeps that as an answer, unlike a
    // timeout.
    return {};
}

// The order of the names is the order of preference. A null result tells the caller to use its own
// fallback.
QIcon themed(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

template<typename Draw>
QIcon drawn(Draw draw)
{
    // The drawing functions count on this square of 32 x 32 units. A new pixmap has undefined
    // content, so it is cleared first.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

QIcon genericFileIcon()
{
    // Whether the theme's icon or the drawing is used is decided at the first call and kept.
    static const QIcon icon = [] {
        const QIcon fromTheme = themed({QStringLiteral("text-x-generic"), QStringLiteral("unknown")});
        if (!fromTheme.isNull())
            return fromTheme;
        return drawn([](QPainter &p) {
            QPainterPath page;
            // A page whose upper right corner is cut off, from (19, 3) to (25, 9).
            page.moveTo(8, 3);
            page.lineTo(19, 3);
            page.lineTo(25, 9);
            page.lineTo(25, 29);
            page.lineTo(8, 29);
            page.closeSubpath();
            p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
            p.setBrush(QColor(0xf4, 0xf4, 0xf4));
            p.drawPath(page);
        });
    }();
    return icon;
}

// A quick stand-in while GIO is asked: the type's icon by the file name alone.
QIcon placeholderFor(const QString &path)
{
    static QMimeDatabase database;
    // Matching by extension leaves the file unopened; its content could be on a share that stalls
    // the GUI thread.
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QIcon icon = themed({type.iconName(), type.genericIconName()});
    return icon.isNull() ? genericFileIcon() : icon;
}

} // namespace

AppImage::AppImage(IconCache *cache, UserDefaults *defaults, FaviconService *favicons, QObject *parent)
    : QObject(parent), m_cache(cache), m_defaults(defaults), m_faviconService(favicons), m_mountInfoPath(MountTable::defaultPath()),
      m_recheckMs(missingRecheckMs)
{
    m_clock.start();
    const auto hostChanged = [this](const QString &host) {
        // take() empties the host's set before the signals go out, so an item that asks again and
        // still gets no icon can be entered anew by webIcon().
        const QSet<QUuid> ids = m_favicons.take(host);
        for (const QUuid &id : ids)
            Q_EMIT iconChanged(id);
    };
    connect(m_faviconService, &FaviconService::iconReady, this, hostChanged);
    connect(m_faviconService, &FaviconService::retryDue, this, hostChanged);
}

AppImage::~AppImage()
{
    // The list is owned through a plain pointer. After setMountInfoPath() it is null, on which
    // delete does nothing.
    delete m_mounts;
}

QIcon AppImage::missingIcon()
{
    static const QIcon icon = drawn([](QPainter &p) {
        p.setPen(QPen(QColor(0xd9, 0x30, 0x25), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
    });
    return icon;
}

QIcon AppImage::linkIcon()
{
    static const QIcon icon = [] {
        const QIcon fromTheme = themed({QStringLiteral("insert-link"), QStringLiteral("emblem-web")});
        if (!fromTheme.isNull())
            return fromTheme;
        return drawn([](QPainter &p) {
            p.setPen(QPen(QColor(0x3a, 0x6e, 0xc8), 3));
            p.setBrush(Qt::NoBrush);
            p.save();
            p.translate(16, 16);
            p.rotate(-45);
            // About the shifted origin the two links reach from -13 to 2 and from -2 to 13, so
            // they overlap by 4 units in the middle.
            p.drawRoundedRect(QRectF(-13, -4.5, 15, 9), 4.5, 4.5);
            p.drawRoundedRect(QRectF(-2, -4.5, 15, 9), 4.5, 4.5);
            p.restore();
        });
    }();
    return icon;
}

QIcon AppImage::volumeIcon()
{
    static const QIcon icon = [] {
        const QIcon fromTheme = themed({QStringLiteral("folder-remote"), QStringLiteral("network-server"),
                                        QStringLiteral("drive-harddisk")});
        if (!fromTheme.isNull())
            return fromTheme;
        return drawn([](QPainter &p) {
            p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5));
            p.setBrush(QColor(0xc8, 0xcc, 0xd2));
            p.drawRoundedRect(QRectF(3, 9, 26, 14), 3, 3);
            p.setBrush(QColor(0x3c, 0xb4, 0x4a));
            p.drawEllipse(QPointF(24, 16), 2, 2);
        });
    }();
    return icon;
}

QIcon AppImage::unknownVolumeIcon()
{
    static const QIcon icon = [] {
        const QIcon fromTheme = themed({QStringLiteral("dialog-question")});
        if (!fromTheme.isNull())
            return fromTheme;
        return drawn([](QPainter &p) {
            p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(16, 16), 12, 12);
            // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock.
            // From 180 degrees the sweep of -240 runs clockwise over the top and ends at -60, on
            // the lower right.
            p.drawArc(QRectF(11, 8, 10, 10), 180 * 16, -240 * 16);
            p.drawLine(QPointF(16, 18), QPointF(16, 20));
            p.drawPoint(QPointF(16, 24));
        });
    }();
    return icon;
}

QIcon AppImage::loadingIcon()
{
    static const QIcon icon = drawn([](QPainter &p) {
        p.setPen(QPen(QColor(0x88, 0x88, 0x88), 3, Qt::SolidLine, Qt::RoundCap));
        // Starts at twelve o'clock and runs 270 degrees counter-clockwise, which leaves the upper
        // right quarter open.
        p.drawArc(QRectF(6, 6, 20, 20), 90 * 16, 270 * 16);
    });
    return icon;
}

void AppImage::setMountInfoPath(const QString &path)
{
    m_mountInfoPath = path;
    // Drops the table read from the old path, so the next mounts() reads the new one. Mount points
    // already in m_volumePoints stay until they are looked up again.
    delete m_mounts;
    m_mounts = nullptr;
}

// The reference is good only until a later call replaces the list, so it must not be kept.
const QList<MountEntry> &AppImage::mounts()
{
    // Reading the kernel's table is quick; re-reading it for every row
    // painted is not worth it.
    if (!m_mounts || m_mountsRead.elapsed() > mountTableAgeMs) {
        delete m_mounts;
        m_mounts = new QList<MountEntry>(MountTable::read(m_mountInfoPath));
        m_mountsRead.start();
    }
    return *m_mounts;
}

QString AppImage::mountPointFor(const QString &address)
{
    return findMountPoint(address, mounts());
}

// Gives the last answer even when it is older than mountTableAgeMs, and then starts a new look-up
// behind it. No value means that there has been no answer yet; an empty string means that the
// share is known not to be mounted.
std::optional<QString> AppImage::knownMountPoint(const LoginItem &item)
{
    const auto known = m_volumePoints.constFind(item.path);
    const bool fresh = known != m_volumePoints.constEnd() && m_clock.elapsed() - known->askedAt < mountTableAgeMs;
    QSet<QUuid> &waiting = m_volumeWaiting[item.path];
    const bool underWay = !waiting.isEmpty();
    const auto running = m_volumeJobs.constFind(item.path);
    // One look-up an address at most: a listing that hangs is not repeated.
    const bool hanging = running != m_volumeJobs.constEnd() && !running->isFinished();
    if (!fresh && !underWay && !hanging) {
        waiting.insert(item.id);
        const QString address = item.path;
        // The job has copies of the address and of the table's path and reads the table for
        // itself, so it shares no state with mounts().
        const FileWorkers::Job<QString> job = FileWorkers::start<QString>(
            QString(), [address, table = m_mountInfoPath] { return findMountPoint(address, MountTable::read(table)); });
        // Stays here after the wait has ended, so that a job which missed its deadline can still
        // be recognised as hanging.
        m_volumeJobs[address] = job;
        awaitMountPoint(address, job);
    } else if (underWay) {
        waiting.insert(item.id);
    } else {
        // No look-up is under way for the address, so the empty set that operator[] made above is
        // removed again.
        m_volumeWaiting.remove(item.path);
    }
    if (known == m_volumePoints.constEnd())
        return std::nullopt;
    return known->mountPoint;
}

QCoro::Task<> AppImage::awaitMountPoint(QString address, FileWorkers::Job<QString> job)
{
    const QPointer<AppImage> self(this);
    QCoro::Task<std::optional<QString>> waiting = FileWorkers::await(job, FileWorkers::answerDeadline);
    const std::optional<QString> point = co_await waiting;
    if (!self)
        co_return;
    // Taken before the answer is checked. If the set stayed after a timeout, the address would
    // count as under way and would not be asked about again.
    const QSet<QUuid> ids = m_volumeWaiting.take(address);
    if (!point)
        co_return; // no answer in time: the volume image stays until the next ask
    const auto before = m_volumePoints.constFind(address);
    // A first answer counts as a change, even an empty one. The same answer again only renews its
    // time; a signal for it could make paint and look-up drive each other without end.
    const bool changed = before == m_volumePoints.constEnd() || before->mountPoint != *point;
    m_volumePoints.insert(address, VolumePoint{*point, m_clock.elapsed()});
    if (changed) {
        for (const QUuid &id : ids)
            Q_EMIT iconChanged(id);
    }
}

QIcon AppImage::icon(const LoginItem &item)
{
    switch (item.kind) {
    case LoginItemKind::Volume: {
        static const QRegularExpression separators(QStringLiteral("[/@]"));
        // A path that is empty or made of these separators alone, such as "//@", names nothing to
        // look up.
        if (item.path.split(separators, Qt::SkipEmptyParts).isEmpty())
            return unknownVolumeIcon();
        const std::optional<QString> mountPoint = knownMountPoint(item);
        // A volume that is not mounted (or not known yet) has no file to ask
        // for its icon.
        return !mountPoint || mountPoint->isEmpty() ? volumeIcon() : fileIcon(item, *mountPoint);
    }
    case LoginItemKind::Url:
        return webIcon(item);
    default:
        return fileIcon(item, item.path);
    }
}

// Reports only what earlier look-ups have stored and starts none, so the tooltip is empty until a
// file has been found missing.
QString AppImage::toolTip(const LoginItem &item) const
{
    if (item.kind == LoginItemKind::Url || item.kind == LoginItemKind::Volume)
        return {};
    return m_missing.contains(item.path) ? QString::fromUtf8(missingToolTip) : QString();
}

QIcon AppImage::webIcon(const LoginItem &item)
{
    FaviconService *service = m_faviconService;
    // The setting is read at each call, so a changed address reaches the service with the next
    // icon asked for.
    if (m_defaults) {
        service->setBaseAddress(Settings::value(*m_defaults, Settings::faviconServiceAddress));
    }
    const QString host = FaviconService::hostOf(item.path);
    if (host.isEmpty())
        return linkIcon();
    const std::optional<QIcon> icon = service->icon(host);
    // Until an icon comes, the item hears of the host again: its answer,
    // or a failure's retry.
    if (!icon || icon->isNull())
        m_favicons[host].insert(item.id);
    // No value means that the icon is still on its way. A null icon means that there is none for
    // now, and the link icon stands in for it.
    if (!icon)
        return loadingIcon();
    return icon->isNull() ? linkIcon() : *icon;
}

// Does not touch the file itself. The answer comes from m_missing, then from the cache, then from
// a placeholder, and lookFor() is called where that answer may be out of date.
QIcon AppImage::fileIcon(const LoginItem &item, const QString &path)
{
    if (path.isEmpty())
        return missingIcon();
    const qint64 now = m_clock.elapsed();
    const auto missing = m_missing.constFind(path);
    const bool knownMissing = missing != m_missing.constEnd();
    // With an interval of 10 seconds, a file found missing at second 4 is answered from memory
    // until second 14 and then looked for again.
    if (knownMissing && now - *missing < m_recheckMs)
        return missingIcon();
    if (m_cache) {
        if (const std::optional<QIcon> cached = m_cache->lookup(path)) {
            // A file may go after its icon was cached (a program removed):
            // now and then it is looked for again, off this thread.
            const auto verified = m_verified.constFind(path);
            if (knownMissing || verified == m_verified.constEnd() || now - *verified >= m_recheckMs)
                lookFor(item, path);
            // The cross stays during the new check, though the cache still has an icon. The icon
            // comes back once awaitResolved() has taken the path out of m_missing.
            return knownMissing ? missingIcon() : *cached;
        }
    }
    lookFor(item, path);
    return knownMissing ? missingIcon() : placeholderFor(path);
}

void AppImage::lookFor(const LoginItem &item, const QString &path)
{
    QSet<QUuid> &waiting = m_waiting[path];
    // An empty set means that no look-up is running for the path: the first item starts one, and
    // later items only join it.
    const bool started = !waiting.isEmpty();
    waiting.insert(item.id);
    if (!started) {
        const auto stalled = m_stalled.constFind(path);
        // A look-up that did not answer in time is not asked again while it
        // still hangs (one worker a path at most), nor before the recheck.
        const bool retry = stalled == m_stalled.constEnd()
            || (stalled->job.isFinished() && m_clock.elapsed() - stalled->since >= missingRecheckMs);
        if (retry) {
            // The log lines name the item by this, not by its path. With several items on one path
            // it is the name of the one that started the look-up.
            m_waitingNames.insert(path, item.name);
            resolve(path, item.kind == LoginItemKind::Application);
        } else {
            // Nothing was started, so the set has to go. Left behind, it would look like a running
            // look-up and block later attempts.
            m_waiting.remove(path);
        }
    }
}

void AppImage::setRecheckInterval(qint64 ms)
{
    // Applies to missing files and to checks of cached icons. A look-up that stalled keeps to
    // missingRecheckMs.
    m_recheckMs = ms;
}

void AppImage::resolve(const QString &path, bool application)
{
    // lookFor() gets here only without a stalled job or with one that has finished, so no hanging
    // job is forgotten.
    m_stalled.remove(path);
    const FileWorkers::Job<Resolved> job = FileWorkers::start<Resolved>(
        path, [path, application] { return resolveOffThread(path, application); });
    awaitResolved(path, job);
}

// Ends what lookFor() began, in one of three ways: no answer, file missing, or icon found. The
// path comes by value because the caller's reference may be gone after the wait.
QCoro::Task<> AppImage::awaitResolved(QString path, FileWorkers::Job<Resolved> job)
{
    const QPointer<AppImage> self(this);
    QCoro::Task<std::optional<Resolved>> waiting = FileWorkers::await(job, FileWorkers::answerDeadline);
    const std::optional<Resolved> answer = co_await waiting;
    if (!self)
        co_return;
    // Both tables are cleared before the outcomes part and before a signal goes out, so a slot
    // that calls icon() at once finds no look-up under way.
    const QSet<QUuid> ids = m_waiting.take(path);
    const QString name = m_waitingNames.take(path);
    if (!answer) {
        VLOG(Info, QStringLiteral("No answer about the image of %1 within %2 ms; not asked again while it hangs")
                       .arg(name)
                       .arg(FileWorkers::answerDeadline.count()));
        // The job is kept so that lookFor() can tell whether it still hangs. An answer that comes
        // late is not used; the next look-up reads anew.
        m_stalled.insert(path, Stalled{job, m_clock.elapsed()});
        co_return;
    }
    const Resolved &resolved = *answer;
    if (!resolved.exists) {
        const bool known = m_missing.contains(path);
        // The time is renewed at each check, so the interval counts from the latest one. An icon
        // in the cache is left there, as fileIcon() asks m_missing first.
        m_missing.insert(path, m_clock.elapsed());
        // Once per disappearance, not for every paint of the row.
        if (!known) {
            VLOG(Info, QStringLiteral("No image found for ") + name);
            for (const QUuid &id : ids)
                Q_EMIT iconChanged(id);
        }
        co_return;
    }
    const bool wasMissing = m_missing.remove(path) > 0;
    // Has to be asked before the insert below, after which the path would be in the cache in any
    // case.
    const bool wasCached = m_cache && m_cache->lookup(path).has_value();
    m_verified.insert(path, m_clock.elapsed());
    QIcon icon;
    // The entry's or file's own image comes first, then the theme's names in their order, then the
    // generic page, so the icon stored is not left null without a last resort.
    if (!resolved.image.isNull())
        icon = QIcon(QPixmap::fromImage(resolved.image));
    if (icon.isNull())
        icon = themed(resolved.themedNames);
    if (icon.isNull())
        icon = genericFileIcon();
    if (m_cache)
        m_cache->insert(path, icon);
    // A check of a cached icon that finds its file changes nothing shown.
    if (wasCached && !wasMissing)
        co_return;
    // Reached when the icon was not cached before, or when a missing file has come back.
    for (const QUuid &id : ids)
        Q_EMIT iconChanged(id);
}
