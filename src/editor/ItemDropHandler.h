#pragma once

#include <core/FileInfo.h>
#include <core/LoginModel.h>
#include <platform/FileWorkers.h>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class LoginsStore;
class PageTitleFetcher;
struct MountEntry;
class QMimeData;

// Turns what is dropped on the item list into Login Items and adds them to
// the set the drop was made on, even when it finishes after another set is
// shown. Files are read on a worker thread; web-link files wait for their
// page title before their item is added.
class ItemDropHandler : public QObject
{
    Q_OBJECT
public:
    // The drag formats understood, in the order they are preferred: file
    // managers send a URI list, browsers also their own two link formats.
    static const QStringList &acceptedFormats();
    // A drop whose files have not all been looked at by then adds nothing.
    static constexpr std::chrono::seconds dropDeadline{60};
    // Files larger than this are no web-link files and are not read as such.
    static constexpr qint64 maxLinkFileBytes = FileInfo::maxLinkFileBytes;

    explicit ItemDropHandler(LoginsStore &store, QObject *parent = nullptr);
    ~ItemDropHandler() override;

    static bool canDecode(const QMimeData *data);
    // row -1 appends at the end of the set.
    void drop(const QMimeData *data, const QUuid &setId, int row = -1);
    // Adds what the + button chose exactly as if it had been dropped there.
    void add(const QList<QUrl> &urls, const QUuid &setId, int row = -1);

    // The URLs a drop carries, in its order (empty when none of the formats
    // is there or it holds no URL).
    static QList<QUrl> urlsOf(const QMimeData *data);
    // The preferred format a drop carries, with its bytes.
    static std::optional<std::pair<QString, QByteArray>> chosenFormat(const QMimeData *data);
    // The URLs in the bytes of one of the accepted formats.
    static QList<QUrl> urlsIn(const QString &format, const QByteArray &bytes);

    // What one dropped URL becomes. Reads the file system: call it off the
    // GUI thread for local files.
    struct Prepared
    {
        std::optional<LoginItem> item; // nothing: the URL is left out
        bool refused = false;          // left out as unsupported (the user is told)
        QString problem;               // left out for this reason, told to the user
        bool fetchTitle = false;       // a web-link file: its page names the item
    };
    static Prepared prepare(const QUrl &url, const QString &mountInfoPath);
    static Prepared prepare(const QUrl &url, const QList<MountEntry> &mounts);

    PageTitleFetcher *titleFetcher() const { return m_titles; }
    // The mount table consulted for SMB volumes (tests give a file of their own).
    void setMountInfoPath(const QString &path) { m_mountInfoPath = path; }
    // Drops not yet fully added (title fetches or file reads under way).
    int pendingCount() const { return m_pending; }

Q_SIGNALS:
    // Items were inserted into the set at `row` (its index after the insert).
    void itemsInserted(const QUuid &setId, int row, int count);
    // Something dropped cannot become an item (e.g. an unsupported address).
    void dropRefused();
    // Files of a drop that cannot be added, each with its reason (a link
    // file that cannot be read, a FIFO); once per drop. `chosen`: the files
    // came from the file chooser, not from a drop.
    void dropProblems(const QStringList &problems, bool chosen);
    // Everything of one drop has been handled.
    void dropFinished(const QUuid &setId);

private:
    struct Drop;
    // A drop's prepared URLs as the store takes them, put together on the
    // worker: items added at once, items waiting for a title (with their
    // place in the drop), and the drop's order.
    struct Sorted
    {
        QList<LoginItem> ready;
        QList<std::pair<int, LoginItem>> late;
        QList<QUuid> order;
        QStringList problems;
        bool refused = false;
    };
    static Sorted sort(const QList<Prepared> &prepared);
    // Prepares, on a worker, the URLs that urlsOnWorker gives there.
    void start(const QUuid &setId, int row, bool chosen, std::function<QList<QUrl>()> urlsOnWorker);
    // Awaits the worker's look at a drop and adds what it found.
    QCoro::Task<> awaitPrepared(std::shared_ptr<Drop> drop, FileWorkers::Job<std::optional<Sorted>> job);
    void addPrepared(const std::shared_ptr<Drop> &drop, const Sorted &sorted);
    void insertLate(const std::shared_ptr<Drop> &drop, int index, const LoginItem &item);
    void finishOne(const std::shared_ptr<Drop> &drop);

    LoginsStore &m_store;
    PageTitleFetcher *m_titles;
    QString m_mountInfoPath;
    int m_pending = 0;
};
