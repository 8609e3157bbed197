#include "VelmoraProcesses.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace velmora::test {

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<pid_t> processesWithEnvironment(const QByteArray &entry, const QString &executable)
{
    const QString target = executable.isEmpty() ? QString() : QFileInfo(executable).canonicalFilePath();
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        const QString dir = QStringLiteral("/proc/") + name;
        if (!target.isEmpty() && QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget() != target)
            continue;
        if (readAll(dir + QStringLiteral("/environ")).split('\0').contains(entry))
            found.append(pid);
    }
    return found;
}

void printVelmoraOutput(const QString &home)
{
    if (home.isEmpty())
        return;
    qWarning().noquote() << "Velmora's log:\n"
                         << QString::fromUtf8(readAll(home + QStringLiteral("/.local/state/Velmora/velmora.log")));
    qWarning().noquote() << "Output:\n" << QString::fromUtf8(readAll(home + QStringLiteral("/output.txt")));
}

} // namespace velmora::test
