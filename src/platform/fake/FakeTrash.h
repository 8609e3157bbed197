#pragma once

#include <platform/Trash.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

// A trash that deletes what it is given (so tests can see it gone) and fails
// for the paths listed in `failures` with their error text.
class FakeTrash : public Trash
{
public:
    bool moveToTrash(const QString &path, QString *error = nullptr) override
    {
        QMutexLocker lock(&m_mutex);
        trashed << path;
        if (failures.contains(path)) {
            if (error)
                *error = failures.value(path);
            return false;
        }
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            return QDir(path).removeRecursively();
        return QFile::remove(path);
    }

    QHash<QString, QString> failures;
    QStringList trashed;

private:
    QMutex m_mutex;
};
