#include "FileStates.h"

#include <platform/FileWorkers.h>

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
        FileWorkers::deliver<FileStatus>(this, FileWorkers::answerDeadline, FileWorkers::status(path),
                                         [this, path](std::optional<FileStatus> answer) {
                                             Entry &answered = m_entries[path];
                                             answered.asking = false;
                                             // No answer in time: what was known stays.
                                             if (!answer || answer->type == answered.type)
                                                 return;
                                             answered.type = answer->type;
                                             Q_EMIT changed(path);
                                         });
    }
    return entry.type;
}
