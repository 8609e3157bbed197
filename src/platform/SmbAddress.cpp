#include "SmbAddress.h"

#include "MountTable.h"

#include <QUrl>

namespace {

const QLatin1String Scheme("smb:");

bool startsWithScheme(QStringView text)
{
    return text.startsWith(Scheme, Qt::CaseInsensitive);
}

QString firstSegment(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.first();
}

} // namespace

QString SmbAddress::fromItemPath(const QString &path)
{
    QStringView text(path);
    while (startsWithScheme(text) && startsWithScheme(text.mid(Scheme.size())))
        text = text.mid(Scheme.size());
    if (startsWithScheme(text))
        return text.toString();
    return QString(Scheme).append(text);
}

std::optional<QString> SmbAddress::validated(const QString &address)
{
    for (const QChar c : address) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    if (!startsWithScheme(address))
        return std::nullopt;
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("smb") || url.host().isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

QString SmbAddress::shareName(const QString &text)
{
    QStringView rest = QStringView(text).trimmed();
    while (startsWithScheme(rest))
        rest = rest.mid(Scheme.size());
    if (rest.startsWith(QLatin1String("//"))) {
        const QUrl url(QString(Scheme).append(rest));
        return url.isValid() ? firstSegment(url.path(QUrl::FullyDecoded)) : QString();
    }
    const QStringList segments = rest.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path inside a GVfs FUSE mount names its share in a folder name.
    for (const QString &segment : segments) {
        const QString address = MountTable::addressFromGvfsName(segment);
        if (!address.isEmpty())
            return firstSegment(QUrl(address).path(QUrl::FullyDecoded));
    }
    return segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
}

bool SmbAddress::sameShare(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

// The span of the password in "scheme://user:password@host/...": the
// colon and the password, or nothing.
std::optional<std::pair<qsizetype, qsizetype>> passwordSpan(const QString &address)
{
    const qsizetype start = address.indexOf(QLatin1String("//"));
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + 2;
    qsizetype end = address.indexOf(QLatin1Char('/'), from);
    if (end < 0)
        end = address.size();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < from)
        return std::nullopt;
    const qsizetype colon = address.indexOf(QLatin1Char(':'), from);
    if (colon < 0 || colon > at)
        return std::nullopt;
    return std::make_pair(colon, at);
}

} // namespace

QString SmbAddress::password(const QString &address)
{
    const auto span = passwordSpan(address);
    if (!span)
        return {};
    return QUrl::fromPercentEncoding(address.mid(span->first + 1, span->second - span->first - 1).toUtf8());
}

QString SmbAddress::withoutPassword(const QString &address)
{
    const auto span = passwordSpan(address);
    if (!span)
        return address;
    return address.left(span->first) + address.mid(span->second);
}
