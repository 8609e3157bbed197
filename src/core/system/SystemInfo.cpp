/*
 * Fills a MachineInfo once, in the constructor, from kernel text files below a root folder and
 * from Qt's own system queries. One helper reads a file whole, another picks the values of a key
 * out of its lines. An unreadable file counts as empty text, so the step that wanted it moves to
 * its fallback or leaves the field at its default.
 */
#include "SystemInfo.h"

#include <platform/ProcScanner.h>

#include <QFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs and sysfs report size 0: read until the end.
    return file.readAll();
}

// The value of "key<blanks>: value" lines, one per line that has the key.
QList<QByteArray> keyedValues(const QByteArray &text, const QByteArray &key)
{
    QList<QByteArray> values;
    for (const QByteArray &line : text.split('\n')) {
        // Only the first colon splits, so a value may hold colons: "model name : A: B" gives "A:
        // B".
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != key)
            continue;
        values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

} // namespace

QString SystemInfo::kernelString(const QString &path)
{
    QByteArray bytes = readAll(path);
    // Device-tree strings end in a zero byte, which trimmed() would not strip, so the cut comes
    // before decoding.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QStringDecoder decoder(QStringDecoder::Utf8);
    return QString(decoder(bytes)).trimmed();
}

// The trailing slash goes because each path below adds its own: "/" becomes empty and gives
// "/proc", not "//proc".
SystemInfo::SystemInfo(const QString &root)
    : m_root(root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root)
{
    info.osVersion = QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType()
        + QLatin1Char(' ') + QSysInfo::kernelVersion();
    // QSysInfo's kernel name is "linux"; show it as people write it.
    info.osVersion.replace(QStringLiteral(", linux "), QStringLiteral(", Linux "));

    const QByteArray cpuinfo = readAll(m_root + QStringLiteral("/proc/cpuinfo"));
    // Counts the "processor" lines; none, as after a failed read, leads to Qt's thread count.
    info.cpuCount = int(keyedValues(cpuinfo, "processor").size());
    if (info.cpuCount == 0)
        info.cpuCount = QThread::idealThreadCount();

    const QList<QByteArray> memTotal = keyedValues(readAll(m_root + QStringLiteral("/proc/meminfo")), "MemTotal");
    // "16384000 kB" gives 16384000 * 1024 / 2^30 = 15.625.
    if (!memTotal.isEmpty()) {
        // "16384000 kB"
        const qint64 kibibytes = memTotal.first().split(' ').first().toLongLong();
        info.memoryGB = double(kibibytes) * 1024.0 / 1073741824.0;
    }

    const ProcScanner proc(m_root + QStringLiteral("/proc"));
    info.bootTime = proc.bootTime().toLocalTime();
    if (!info.bootTime.isValid()) {
        // Without btime: now minus the uptime.
        const double uptime = proc.uptimeSeconds();
        // An uptime of zero or less counts as unknown and leaves bootTime invalid.
        if (uptime > 0)
            info.bootTime = QDateTime::currentDateTime().addMSecs(-qint64(uptime * 1000));
    }

    info.modelIdentifier = kernelString(m_root + QStringLiteral("/sys/class/dmi/id/product_name"));
    if (info.modelIdentifier.isEmpty())
        info.modelIdentifier = kernelString(m_root + QStringLiteral("/proc/device-tree/model"));

    // The name repeats for each processor; the first stands for all.
    const QList<QByteArray> modelNames = keyedValues(cpuinfo, "model name");
    if (!modelNames.isEmpty())
        info.cpu = QString::fromUtf8(modelNames.first());
}
