/*
 * Finds file icons in two steps: readSource() gathers image data or theme names from the file
 * system, and iconFrom() makes the QIcon from them. request() queues the caller and starts a
 * worker for the first step; awaitSource() waits for it, and answer() caches the icon and calls
 * those who waited. m_waiting and m_jobs use the same paths as keys and together decide whether a
 * request joins a look-up, starts one or is put off.
 */
#include "IconCache.h"

#include <platform/DesktopEntryInfo.h>
#include <platform/MimeDetector.h>

#include <platform/FileProbe.h>
#include <platform/FileWorkers.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QPixmap>

namespace {

// Icons are drawn at 64 px at most; a larger image is scaled on the worker.
constexpr int kLargestSide = 256;

} // namespace

QImage IconCache::readImage(const QString &path)
{
    const std::optional<QByteArray> bytes = FileProbe::readRegular(path, IconCache::maxIconFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    // The content decides the format, so a PNG file named ".jpg" still loads.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // Keeps the proportions: 1024 x 512 is read as 256 x 128. Smaller images are not enlarged.
    if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
        reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    return reader.read();
}

IconCache::IconCache(Provider provider)
    : m_provider(std::move(provider))
    , m_receiver(std::make_unique<QObject>())
{
}

// Destroying m_receiver is what tells a suspended awaitSource() that the cache is gone.
IconCache::~IconCache() = default;

std::optional<QIcon> IconCache::lookup(const QString &path) const
{
    const auto found = m_icons.constFind(path);
    if (found == m_icons.constEnd())
        return std::nullopt;
    return *found;
}

void IconCache::insert(const QString &path, const QIcon &icon)
{
    m_icons.insert(path, icon);
}

QIcon IconCache::icon(const QString &path)
{
    if (const auto cached = lookup(path))
        return *cached;
    const QIcon icon = m_provider ? m_provider(path) : defaultIcon(path);
    // A null icon is stored too, so a path without an icon is not looked up again.
    insert(path, icon);
    return icon;
}

std::optional<QIcon> IconCache::request(const QString &path, QObject *context, Ready ready)
{
    if (const auto cached = lookup(path))
        return *cached;
    if (m_provider)
        return icon(path);
    // An unfinished job with waiters is under way and can be joined. One without waiters has
    // passed its deadline, as answer() took them away but left the job.
    const auto earlier = m_jobs.constFind(path);
    if (earlier != m_jobs.constEnd() && !earlier->isFinished() && !m_waiting.contains(path))
        return std::nullopt; // a look-up that missed its deadline still hangs: not another one
    QList<Waiter> &waiting = m_waiting[path];
    const bool underWay = !waiting.isEmpty();
    waiting.append(Waiter{context, std::move(ready)});
    if (!underWay) {
        const FileWorkers::Job<Source> job = FileWorkers::start<Source>(path, [path] { return readSource(path); });
        // Recorded before the wait begins, because answer() removes this entry once the source is
        // there.
        m_jobs[path] = job;
        awaitSource(path, job);
    }
    return std::nullopt;
}

// Path and job are taken by value: the coroutine outlives the call that started it, and references
// could dangle.
QCoro::Task<> IconCache::awaitSource(QString path, FileWorkers::Job<Source> job)
{
    const QPointer<QObject> alive(m_receiver.get());
    QCoro::Task<std::optional<Source>> waiting = FileWorkers::await(job, FileWorkers::answerDeadline);
    const std::optional<Source> source = co_await waiting;
    if (!alive)
        co_return; // the cache is gone
    answer(path, source);
}

void IconCache::answer(const QString &path, const std::optional<Source> &source)
{
    // Taken out before any callback runs, so a callback may call request() again without changing
    // the list being walked.
    const QList<Waiter> waiting = m_waiting.take(path);
    // A job that timed out stays recorded, so request() can see whether it still hangs.
    if (source)
        m_jobs.remove(path);
    if (!source)
        return; // no answer in time: the stand-ins stay, a later request asks again
    const QIcon icon = iconFrom(*source);
    insert(path, icon);
    for (const Waiter &waiter : waiting) {
        // Tested right before each call, since an earlier callback may have destroyed this
        // waiter's context.
        if (waiter.context && waiter.ready)
            waiter.ready(icon);
    }
}

void IconCache::setProvider(Provider provider)
{
    m_provider = std::move(provider);
}

IconCache::Source IconCache::readSource(const QString &path)
{
    Source source;
    const FileStatus status = FileProbe::status(path);
    if (!status.exists())
        return source;
    // Content types by stat() for FIFOs, devices and sockets: they are not read.
    const QString type = MimeDetector::contentType(path);
    if (status.type == FileStatus::Type::Regular && type == QLatin1String("application/x-desktop")) {
        if (const auto entry = DesktopEntryInfo::read(path); entry && !entry->icon.isEmpty()) {
            if (QDir::isAbsolutePath(entry->icon))
                source.image = readImage(entry->icon);
            else
                source.themedNames.append(entry->icon);
        }
    }
    // Added after the entry's own icon name, as a fallback for when the theme lacks that one or
    // its image file could not be read.
    source.themedNames += MimeDetector::iconNames(type);
    return source;
}

QIcon IconCache::iconFrom(const Source &source)
{
    if (!source.image.isNull())
        return QIcon(QPixmap::fromImage(source.image));
    for (const QString &name : source.themedNames) {
        if (name.isEmpty())
            continue;
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed;
    }
    return {};
}
