#pragma once

#include <platform/FileWorkers.h>

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// File icons by file path, for the run view's tiles and the Editor's rows.
// The application shell owns one and hands it to the views; it is used on
// the GUI thread only. Entries are never evicted: the set of paths is the
// items of the user's sets, which stays small.
//
// Files are read on a worker (FileWorkers): an item on a stalled share, or
// whose icon is a FIFO, never holds up a window.
class IconCache
{
public:
    using Provider = std::function<QIcon(const QString &path)>;
    using Ready = std::function<void(const QIcon &icon)>;

    // Without a provider, icons are looked up as defaultIcon() does, on a
    // worker. A provider (tests) answers at once, on the calling thread.
    explicit IconCache(Provider provider = {});
    ~IconCache();

    std::optional<QIcon> lookup(const QString &path) const;
    void insert(const QString &path, const QIcon &icon);

    // The icon of a path without waiting: the cached one (or the provider's);
    // else nothing now, and `ready` is called on context's thread once a
    // worker has found it. An answer later than FileWorkers::answerDeadline
    // is dropped (a later request asks again once that look-up has ended,
    // so a hanging file takes one worker at most); nothing is called once
    // context or this cache is gone.
    std::optional<QIcon> request(const QString &path, QObject *context, Ready ready);

    // The cached icon, or one looked up now on the calling thread: for
    // workers and tests, never a window's thread.
    QIcon icon(const QString &path);

    void setProvider(Provider provider);
    int count() const { return int(m_icons.size()); }

    // What an icon is made of, gathered from the file system: the image of
    // a desktop entry's Icon= file, else theme names to try in order.
    struct Source
    {
        QImage image;
        QStringList themedNames;
    };
    // Reads the file system: on a worker. Only regular files are opened.
    static Source readSource(const QString &path);
    // Theme look-ups only (GUI thread): the icon a source describes, null
    // when the theme has none of its names.
    static QIcon iconFrom(const Source &source);

    // A desktop entry's Icon= from the icon theme (or its absolute file), else
    // the theme icon of the file's content type. Reads the file system.
    static QIcon defaultIcon(const QString &path) { return iconFrom(readSource(path)); }

    // An icon file's image, at most 256 px a side; null for anything but a
    // regular image file (a FIFO is never opened). Reads the file system.
    static QImage readImage(const QString &file);

    // Icon files larger than this are not read.
    static constexpr qint64 maxIconFileBytes = 8 * 1024 * 1024;

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Ready ready;
    };
    void answer(const QString &path, const std::optional<Source> &source);
    // Awaits the look-up of `path` and answers its waiters.
    QCoro::Task<> awaitSource(QString path, FileWorkers::Job<Source> job);

    Provider m_provider;
    QHash<QString, QIcon> m_icons;
    QHash<QString, QList<Waiter>> m_waiting; // path -> who waits for its look-up
    QHash<QString, FileWorkers::Job<Source>> m_jobs; // path -> a look-up not answered yet
    std::unique_ptr<QObject> m_receiver;     // alive while answers may come
};
