#pragma once

#include <platform/FileProbe.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

// Whether the files of the shown items exist, as a worker last found. Asking
// never blocks: until the first answer a file's state is Unknown, and an
// answer older than the recheck interval is asked for again, so an item
// whose program is installed later is no longer shown as missing.
class FileStates : public QObject
{
    Q_OBJECT
public:
    explicit FileStates(QObject *parent = nullptr);

    FileStatus::Type type(const QString &path);
    // Unknown and not asking: what type() returns without starting a look-up.
    FileStatus::Type known(const QString &path) const { return m_entries.value(path).type; }

    void setRecheckInterval(qint64 ms) { m_recheckMs = ms; }

Q_SIGNALS:
    // The state of a file changed (from Unknown too).
    void changed(const QString &path);

private:
    QCoro::Task<> awaitStatus(QString path);

    struct Entry
    {
        FileStatus::Type type = FileStatus::Type::Unknown;
        qint64 askedAt = -1;
        bool asking = false;
    };
    QHash<QString, Entry> m_entries;
    QElapsedTimer m_clock;
    qint64 m_recheckMs = 10000;
};
