/*
 * Turns dropped or chosen addresses into items and inserts them into a set of the store. The GUI
 * thread takes only the raw bytes; a worker parses them, looks at the files and sorts the results,
 * and a coroutine then resumes in this object to insert the items. Items whose page title has to
 * be fetched follow later, one by one, at the place they had in the drop. One shared Drop record
 * carries the target and the order through these steps, and m_pending counts the drops not yet
 * done.
 */
#include "ItemDropHandler.h"

#include "PageTitleFetcher.h"

#include <core/FileInfo.h>
#include <core/Log.h>
#include <core/LoginsStore.h>
#include <platform/MimeDetector.h>
#include <platform/MountTable.h>
#include <platform/RegularFile.h>

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <platform/FileWorkers.h>

#include <functional>
#include <memory>

namespace {

const QString uriListFormat = QStringLiteral("text/uri-list");
const QString mozUrlFormat = QStringLiteral("text/x-moz-url");
const QString netscapeUrlFormat = QStringLiteral("_NETSCAPE_URL");

bool isWebAddress(const QUrl &url)
{
    return FileInfo::isWebAddress(url);
}

// text/uri-list: one URL a line, CRLF or LF, "#" lines are comments.
QList<QUrl> parseUriList(const QByteArray &bytes)
{
    QList<QUrl> urls;
    // Splitting at LF leaves the CR of a CRLF line behind; trimmed() takes it off.
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

// text/x-moz-url: "URL\nTitle" pairs, UTF-16 from Firefox and Chromium,
// sometimes UTF-8; _NETSCAPE_URL: the same pairs in UTF-8.
QList<QUrl> parseLinkPairs(const QByteArray &bytes, bool maybeUtf16)
{
    QString text;
    // UTF-16 is recognised by its byte-order mark or, without one, by a zero second byte: the "h"
    // of "https" is 68 00 in little-endian order. Data with neither is read as UTF-8.
    const bool utf16 = maybeUtf16
        && (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff") || (bytes.size() > 1 && bytes.at(1) == '\0'));
    if (utf16) {
        QStringDecoder decoder(bytes.startsWith("\xfe\xff") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
        text = decoder.decode(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    // A leftover byte-order mark or NUL would stick to an address and spoil the strict parsing
    // below.
    text.remove(QChar(0xFEFF));
    text.remove(QChar(0));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<QUrl> urls;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QUrl url(line, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

QString shareName(const QString &address)
{
    // For a share address the pieces are the scheme, the server and the path parts, so the last
    // one names the share: "My%20Share" becomes "My Share".
    const QStringList pieces = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return QStringLiteral("Unknown");
    return QString(pieces.last()).replace(QStringLiteral("%20"), QStringLiteral(" "));
}

bool isLinkFileType(const QString &type)
{
    return type == QLatin1String(MimeDetector::weblocType) || type == QLatin1String("application/x-mswinurl")
        || type == QLatin1String("application/x-desktop");
}

LoginItem itemFrom(const FileInfo &info)
{
    LoginItem item;
    item.kind = info.kind;
    item.name = info.name;
    item.path = info.path;
    item.bundleIdentifier = info.bundleIdentifier;
    return item;
}

} // namespace

// The record of one drop, shared by the waiting coroutine and the title callbacks, so it lives
// until the last of them lets go.
struct ItemDropHandler::Drop
{
    QUuid setId;
    int row = -1;
    bool chosen = false; // from the file chooser
    QList<QUuid> order;  // the items in the order they were dropped
    int outstanding = 0; // title fetches still under way
};

const QStringList &ItemDropHandler::acceptedFormats()
{
    static const QStringList formats{uriListFormat, mozUrlFormat, netscapeUrlFormat};
    return formats;
}

ItemDropHandler::ItemDropHandler(LoginsStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_titles(new PageTitleFetcher(this)),
      m_mountInfoPath(MountTable::defaultPath())
{
}

ItemDropHandler::~ItemDropHandler() = default;

bool ItemDropHandler::canDecode(const QMimeData *data)
{
    if (!data)
        return false;
    for (const QString &format : acceptedFormats()) {
        if (data->hasFormat(format))
            return true;
    }
    return false;
}

std::optional<std::pair<QString, QByteArray>> ItemDropHandler::chosenFormat(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    // One format only: a browser offers the same link in all three.
    for (const QString &format : acceptedFormats()) {
        if (data->hasFormat(format))
            return std::make_pair(format, data->data(format));
    }
    return std::nullopt;
}

QList<QUrl> ItemDropHandler::urlsIn(const QString &format, const QByteArray &bytes)
{
    VLOG(Info, QStringLiteral("Found type identifier: ") + format);
    if (format == uriListFormat)
        return parseUriList(bytes);
    return parseLinkPairs(bytes, format == mozUrlFormat);
}

QList<QUrl> ItemDropHandler::urlsOf(const QMimeData *data)
{
    const auto chosen = chosenFormat(data);
    return chosen ? urlsIn(chosen->first, chosen->second) : QList<QUrl>();
}

ItemDropHandler::Prepared ItemDropHandler::prepare(const QUrl &url, const QString &mountInfoPath)
{
    return prepare(url, MountTable::read(mountInfoPath));
}

// Yields an item, a problem text for the user, or a refusal. It runs on a worker thread and so
// must not touch the handler's members. Addresses are settled first, without a look at the file
// system; only local paths go on to the checks below, where the test for special files has to come
// before anything reads the file.
ItemDropHandler::Prepared ItemDropHandler::prepare(const QUrl &url, const QList<MountEntry> &mounts)
{
    Prepared prepared;
    const QString scheme = url.scheme().toLower();
    if (isWebAddress(url)) {
        prepared.item = itemFrom(FileInfo::fromUrl(url));
        return prepared;
    }
    if (FileInfo::isShareAddress(url)) {
        prepared.item = itemFrom(FileInfo::fromUrl(url));
        return prepared;
    }
    // A file URL that names a host is refused too, as its path need not be on this machine.
    if (!url.isLocalFile() || !url.host().isEmpty()) {
        // javascript:, data:, ftp: and the like never start from a Login Item.
        VLOG(Error, QStringLiteral("Unknown type identifier: ") + (scheme.isEmpty() ? url.toString() : scheme));
        prepared.refused = true;
        return prepared;
    }

    const QString path = url.toLocalFile();
    const QFileInfo file(path);
    if (!file.exists()) {
        VLOG(Error, QStringLiteral("Error getting volume information: no file at ") + path);
        prepared.refused = true;
        return prepared;
    }
    // A FIFO, a device or a socket is no Login Item, and is never opened.
    if (const QString special = RegularFile::specialKind(path);
        !special.isEmpty() && !file.isDir()) {
        VLOG(Error, QStringLiteral("Error adding item: ") + path + QStringLiteral(" is ") + special);
        prepared.problem = tr("\u201c%1\u201d is %2, not a regular file.").arg(file.fileName(), special);
        return prepared;
    }

    // A volume is the root of an SMB share: the mount table tells, not
    // the words in the path.
    const QString canonical = file.canonicalFilePath();
    // The canonical path lets a symbolic link to a mount point count as the mount point itself.
    const std::optional<MountEntry> mount = MountTable::entryFor(canonical, mounts);
    if (mount && mount->isSmb()) {
        VLOG(Info, QStringLiteral("File is from an SMB mounted volume: ") + path);
        // With a share mounted at /mnt/team, dropping /mnt/team gives a volume, while
        // /mnt/team/plan.pdf goes on below as a file. So does a mount point for which no network
        // address is found.
        if (mount->mountPoint == canonical) {
            const QString address = MountTable::networkAddress(*mount);
            if (!address.isEmpty()) {
                LoginItem item;
                item.kind = LoginItemKind::Volume;
                item.path = address;
                item.name = shareName(address);
                prepared.item = item;
                return prepared;
            }
        }
    }

    const QString type = file.isFile() ? MimeDetector::contentType(path) : QString();
    const bool linkFile = isLinkFileType(type);
    // Read once here, so the user hears why a link file gives no item.
    if (linkFile) {
        QString error;
        const std::optional<QUrl> address = FileInfo::itemAddressInFile(path, &error);
        if (!error.isEmpty()) {
            VLOG(Error, QStringLiteral("Error adding item: ") + error + QStringLiteral(": ") + path);
            // The message adds its own full stop: "Permission denied." is cut to "Permission
            // denied" first.
            while (error.endsWith(QLatin1Char('.')))
                error.chop(1);
            prepared.problem = tr("\u201c%1\u201d cannot be read: %2.").arg(file.fileName(), error);
            return prepared;
        }
        // A desktop entry may describe a program and hold no address, so only the other link types
        // fail here.
        if (!address && type != QLatin1String("application/x-desktop")) {
            VLOG(Info, QStringLiteral("Failed to extract URL from Internet Location data"));
            prepared.problem = tr("\u201c%1\u201d holds no web address (http or https).").arg(file.fileName());
            return prepared;
        }
        // A link to an SMB share is the volume it names, as when that
        // address itself is dropped or a link entry is imported.
        if (address && FileInfo::isShareAddress(*address)) {
            prepared.item = itemFrom(FileInfo::fromUrl(*address));
            return prepared;
        }
    }

    const FileInfo info = FileInfo::fromUrl(url);
    if (linkFile && info.kind == LoginItemKind::Url) {
        if (!isWebAddress(QUrl(info.path))) {
            VLOG(Info, QStringLiteral("Failed to extract URL from Internet Location data"));
            prepared.problem = tr("\u201c%1\u201d holds no web address (http or https).").arg(file.fileName());
            return prepared;
        }
        // Only link files get here: an address dropped directly returned above and keeps the name
        // FileInfo gave it.
        prepared.fetchTitle = true;
    }
    prepared.item = itemFrom(info);
    return prepared;
}

void ItemDropHandler::drop(const QMimeData *data, const QUuid &setId, int row)
{
    if (!canDecode(data)) {
        const QStringList formats = data ? data->formats() : QStringList();
        VLOG(Error, QStringLiteral("Unknown type identifier: ") + (formats.isEmpty() ? QString() : formats.first()));
        Q_EMIT dropRefused();
        return;
    }
    // Only the dropped bytes are taken here: parsing thousands of addresses
    // and looking at their files is a worker's.
    const std::optional<std::pair<QString, QByteArray>> chosen = chosenFormat(data);
    // The bytes are copied into the job because the mime data belongs to the drag and need not
    // outlive this call. The optional is set, as canDecode() has tested the same formats.
    start(setId, row, false, [format = chosen->first, bytes = chosen->second] { return urlsIn(format, bytes); });
}

void ItemDropHandler::add(const QList<QUrl> &urls, const QUuid &setId, int row)
{
    if (urls.isEmpty())
        return;
    start(setId, row, true, [urls] { return urls; });
}

void ItemDropHandler::start(const QUuid &setId, int row, bool chosen, std::function<QList<QUrl>()> urlsOnWorker)
{
    auto drop = std::make_shared<Drop>();
    drop->setId = setId;
    drop->row = row;
    drop->chosen = chosen;
    // Each drop is counted once here and taken off once, either in awaitPrepared() when it holds
    // no address or in finishOne().
    ++m_pending;
    // Copied for the worker, which must not reach into this object: it may be destroyed before the
    // job ends.
    const QString mountInfoPath = m_mountInfoPath;
    // The file system may be slow (network shares): never on the GUI thread,
    // and not on Qt's shared pool either, which the quit waits for.
    const auto job = FileWorkers::start<std::optional<Sorted>>(
        QString(), [urlsOnWorker = std::move(urlsOnWorker), mountInfoPath]() -> std::optional<Sorted> {
            const QList<QUrl> urls = urlsOnWorker();
            // An empty result means the drop held no address at all, unlike a Sorted without
            // items, where addresses were found but none gave an item.
            if (urls.isEmpty())
                return std::nullopt;
            // The mount table once for the whole drop.
            const QList<MountEntry> mounts = MountTable::read(mountInfoPath);
            QList<Prepared> prepared;
            prepared.reserve(urls.size());
            for (const QUrl &url : urls)
                prepared.append(prepare(url, mounts));
            return sort(prepared);
        });
    awaitPrepared(drop, job);
}

QCoro::Task<> ItemDropHandler::awaitPrepared(std::shared_ptr<Drop> drop, FileWorkers::Job<std::optional<Sorted>> job)
{
    const QPointer<ItemDropHandler> self(this);
    // Two layers of optional: the outer one is empty when the deadline passed, the inner one when
    // the drop held no address.
    QCoro::Task<std::optional<std::optional<Sorted>>> waiting =
        FileWorkers::await(job, std::chrono::duration_cast<std::chrono::milliseconds>(dropDeadline));
    const std::optional<std::optional<Sorted>> prepared = co_await waiting;
    // The handler may have been destroyed during the wait; no member may be used before this test.
    if (!self)
        co_return;
    if (prepared && !*prepared) {
        // Nothing in the drop is an address.
        --m_pending;
        Q_EMIT dropRefused();
        co_return;
    }
    if (!prepared) {
        VLOG(Error, QStringLiteral("The dropped files did not answer within %1 s; nothing was added")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(dropDeadline).count()));
    }
    // After a missed deadline an empty Sorted goes through the normal path, so the drop is still
    // counted off and reported as finished.
    addPrepared(drop, prepared ? **prepared : Sorted());
}

ItemDropHandler::Sorted ItemDropHandler::sort(const QList<Prepared> &prepared)
{
    Sorted sorted;
    sorted.ready.reserve(prepared.size()); // thousands of items: no regrowth
    sorted.order.reserve(prepared.size());
    for (const Prepared &one : prepared) {
        sorted.refused = sorted.refused || one.refused;
        if (!one.problem.isEmpty())
            sorted.problems.append(one.problem);
        if (!one.item)
            continue;
        // The order covers both lists: with B waiting for its title, a drop of A, B, C gives order
        // A, B, C, ready A, C and late (1, B).
        sorted.order.append(one.item->id);
        if (one.fetchTitle)
            sorted.late.append({int(sorted.order.size() - 1), *one.item});
        else
            sorted.ready.append(*one.item);
    }
    return sorted;
}

void ItemDropHandler::addPrepared(const std::shared_ptr<Drop> &drop, const Sorted &sorted)
{
    LoginsStore *store = &m_store;
    const bool refused = sorted.refused;
    const QList<LoginItem> &ready = sorted.ready;
    const QList<std::pair<int, LoginItem>> &late = sorted.late;
    drop->order = sorted.order;
    if (refused)
        Q_EMIT dropRefused();
    if (!sorted.problems.isEmpty())
        Q_EMIT dropProblems(sorted.problems, drop->chosen);

    if (!ready.isEmpty()) {
        const std::optional<LoginSet> set = store->set(drop->setId);
        if (!set) {
            VLOG(Info, QStringLiteral("The set of the drop no longer exists; nothing was added"));
        } else {
            const int size = int(set->loginItems.size());
            // Row 5 in a set of 3 items becomes 3, the end; so does -1.
            const int at = drop->row < 0 || drop->row > size ? size : drop->row;
            if (const int count = store->insertItems(drop->setId, at, ready))
                Q_EMIT itemsInserted(drop->setId, at, count);
        }
    }

    // Set in full before the first fetch: counted up in the loop, a callback that came at once
    // would reach zero early and finish the drop more than once.
    drop->outstanding = int(late.size());
    for (const auto &[index, item] : late) {
        m_titles->fetch(QUrl(item.path), [this, drop, index = index, item = item](const PageTitleFetcher::Result &result) {
            // A failed fetch or a missing title costs only the title: the item is inserted under
            // the name it already has.
            LoginItem named = item;
            if (!result.error.isEmpty())
                VLOG(Default, QStringLiteral("Error fetching or parsing title: ") + result.error);
            else if (!result.title)
                VLOG(Info, QStringLiteral("Could not retrieve title."));
            else
                named.name = *result.title;
            insertLate(drop, index, named);
            --drop->outstanding;
            if (drop->outstanding == 0)
                finishOne(drop);
        });
    }
    // With nothing to wait for, no callback will finish the drop, so it is done here.
    if (late.isEmpty())
        finishOne(drop);
}

// An item that was waiting for its title goes where it was dropped: after
// the nearest item of the same drop still in the set, else at the drop row.
void ItemDropHandler::insertLate(const std::shared_ptr<Drop> &drop, int index, const LoginItem &item)
{
    LoginsStore *store = &m_store;
    // Read again, since the set may have been edited or removed while the title was fetched.
    const std::optional<LoginSet> set = store->set(drop->setId);
    if (!set) {
        VLOG(Info, QStringLiteral("The set of the drop no longer exists; nothing was added"));
        return;
    }
    const QList<LoginItem> &items = set->loginItems;
    const int size = int(items.size());
    int at = drop->row < 0 || drop->row > size ? size : drop->row;
    // Drop A, B, C at row 2 with B waiting: A and C go to rows 2 and 3, then B finds A at 2 and
    // goes in at 3, which gives A, B, C. Earlier items still waiting or since deleted are not in
    // the set and are passed over.
    for (int before = index - 1; before >= 0; --before) {
        const QUuid id = drop->order.at(before);
        const auto found = std::find_if(items.cbegin(), items.cend(), [&id](const LoginItem &i) { return i.id == id; });
        if (found != items.cend()) {
            at = int(found - items.cbegin()) + 1;
            break;
        }
    }
    if (store->insertItems(drop->setId, at, {item}))
        Q_EMIT itemsInserted(drop->setId, at, 1);
}

void ItemDropHandler::finishOne(const std::shared_ptr<Drop> &drop)
{
    // Counted off before the signal, so m_pending is already lower when the receivers run.
    --m_pending;
    Q_EMIT dropFinished(drop->setId);
}
