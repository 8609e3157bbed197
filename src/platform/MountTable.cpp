#include "MountTable.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// mountinfo writes blank, tab, newline and backslash as \ooo.
QString decodeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

QString smbAddress(const QString &host, const QString &share)
{
    if (host.isEmpty() || share.isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(host);
    url.setPath(QLatin1Char('/') + share);
    if (!url.isValid())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

bool holds(const QString &mountPoint, const QString &path)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

bool MountEntry::isSmb() const
{
    return fsType == QLatin1String("cifs") || fsType == QLatin1String("smb3")
        || fsType == QLatin1String("smbfs");
}

QString MountTable::defaultPath()
{
    return QStringLiteral("/proc/self/mountinfo");
}

QList<MountEntry> MountTable::parse(const QByteArray &mountinfo)
{
    QList<MountEntry> entries;
    const QList<QByteArray> lines = mountinfo.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 10 || separator < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        entry.root = decodeField(fields.at(3));
        entry.mountPoint = decodeField(fields.at(4));
        entry.fsType = decodeField(fields.at(separator + 1));
        entry.source = decodeField(fields.at(separator + 2));
        if (entry.mountPoint.isEmpty() || entry.fsType.isEmpty())
            continue;
        entries.append(entry);
    }
    return entries;
}

QList<MountEntry> MountTable::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs files report size 0: read until the end.
    return parse(file.readAll());
}

std::optional<MountEntry> MountTable::entryFor(const QString &path, const QList<MountEntry> &entries)
{
    const QString clean = QDir::cleanPath(path);
    std::optional<MountEntry> reached;
    // The table lists mounts in the order they were made. Of two that both
    // hold the path, the later one is on top: mounted inside the other, or
    // over it (on the same folder or one above), where it hides the earlier
    // one and everything mounted below it. So the last that holds the path
    // is the one a look-up enters, whatever the length of its mount point.
    for (const MountEntry &entry : entries) {
        if (holds(entry.mountPoint, clean))
            reached = entry;
    }
    return reached;
}

QString MountTable::networkAddress(const MountEntry &entry)
{
    if (!entry.isSmb())
        return {};
    QString source = entry.source;
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!source.startsWith(QLatin1String("//")))
        return {};
    const QString rest = source.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    QString host = rest.left(slash);
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host = host.mid(at + 1);
    QString share = rest.mid(slash + 1);
    while (share.endsWith(QLatin1Char('/')))
        share.chop(1);
    return smbAddress(host, share);
}

QString MountTable::addressFromGvfsName(const QString &folderName)
{
    static const QLatin1String prefix("smb-share:");
    if (!folderName.startsWith(prefix))
        return {};
    QString host;
    QString share;
    const QStringList pairs = folderName.mid(prefix.size()).split(QLatin1Char(','));
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = pair.left(eq);
        // GVfs percent-escapes reserved characters in the values.
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        if (key == QLatin1String("server"))
            host = value;
        else if (key == QLatin1String("share"))
            share = value;
    }
    return smbAddress(host, share);
}

QString MountTable::networkAddressForPath(const QString &path, const QList<MountEntry> &entries)
{
    const QString clean = QDir::cleanPath(path);
    if (const auto entry = entryFor(clean, entries); entry && entry->isSmb())
        return networkAddress(*entry);

    // GVfs: <fuse mount point>/smb-share:server=...,share=.../...
    if (const auto entry = entryFor(clean, entries);
        entry && entry->fsType.startsWith(QLatin1String("fuse.gvfs"))) {
        const QString inside = clean.mid(entry->mountPoint.size());
        const QStringList pieces = inside.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return addressFromGvfsName(pieces.first());
    }
    return {};
}

QString MountTable::networkAddressForPath(const QString &path)
{
    return networkAddressForPath(path, read());
}
