#include "ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// Fields of /proc/<pid>/stat after the command name, which may itself hold
// blanks and parentheses: the last ')' ends it.
QList<QByteArray> statFieldsAfterName(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

} // namespace

ProcessTable::ProcessTable(QString procRoot)
    : m_root(std::move(procRoot))
{
}

QDateTime ProcessTable::bootTime() const
{
    const QList<QByteArray> lines = readSmallFile(m_root + QStringLiteral("/stat")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        }
    }
    return {};
}

double ProcessTable::uptimeSeconds() const
{
    const QByteArray text = readSmallFile(m_root + QStringLiteral("/uptime"));
    bool ok = false;
    const double seconds = text.split(' ').value(0).toDouble(&ok);
    return ok ? seconds : 0;
}

ProcessEntry ProcessTable::entry(pid_t pid) const
{
    ProcessEntry result;
    result.pid = pid;
    const QString dir = m_root + QLatin1Char('/') + QString::number(pid);
    result.executable = QFileInfo(dir + QStringLiteral("/exe")).canonicalFilePath();
    const QList<QByteArray> fields = statFieldsAfterName(readSmallFile(dir + QStringLiteral("/stat")));
    // fields[0] is the state (field 3), fields[19] the start time in ticks (field 22).
    if (fields.size() > 19) {
        bool ok = false;
        const qint64 ticks = fields.at(19).toLongLong(&ok);
        const QDateTime boot = bootTime();
        const long hertz = sysconf(_SC_CLK_TCK);
        if (ok && boot.isValid() && hertz > 0)
            result.startTime = boot.addMSecs(ticks * 1000 / hertz);
    }
    return result;
}

QList<ProcessEntry> ProcessTable::instancesOf(const QString &executable) const
{
    QList<ProcessEntry> result;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    if (wanted.isEmpty())
        return result;
    const uid_t me = getuid();
    const QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<pid_t> pids;
    for (const QString &name : names) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        const QString dir = m_root + QLatin1Char('/') + QString::number(pid);
        struct stat info{};
        if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || info.st_uid != me)
            continue;
        const QList<QByteArray> fields = statFieldsAfterName(readSmallFile(dir + QStringLiteral("/stat")));
        if (fields.isEmpty() || fields.at(0) == "Z" || fields.at(0) == "X")
            continue;
        ProcessEntry e = entry(pid);
        if (e.executable == wanted)
            result.append(e);
    }
    return result;
}
