#include "FileStates.h"

#include <platform/FileWorkers.h>

#include <QPointer>

FileStates::FileStates(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

FileStatus::Type FileStates::type(const QString &path)
{
    Entry &entry = m_entries[path];
    const qint64 now = m_clock.elapsed();
    if (!entry.asking && (entry.askedAt < 0 || now - entry.askedAt >= m_recheckMs)) {
        entry.asking = true;
        entry.askedAt = now;
        // A look-up of the same path still hanging is joined, not repeated.
        awaitStatus(path);
    }
    return entry.type;
}

QCoro::Task<> FileStates::awaitStatus(QString path)
{
    const QPointer<FileStates> alive(this);
    const std::optional<FileStatus> answer = co_await FileWorkers::await(FileWorkers::status(path),
                                                                         FileWorkers::answerDeadline);
    if (!alive)
        co_return;
    // Through the event loop even when the answer was at hand at once: the
    // caller of type() is reading a row, not ready for a change notice.
    QMetaObject::invokeMethod(
        this,
        [this, path, answer] {
            Entry &answered = m_entries[path];
            answered.asking = false;
            // No answer in time: what was known stays.
            if (!answer || answer->type == answered.type)
                return;
            answered.type = answer->type;
            Q_EMIT changed(path);
        },
        Qt::QueuedConnection);
}
